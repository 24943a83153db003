#include "platform/run_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fork_posix.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int passed_on[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// The guard's side: the run's process, for the handler that passes
// interrupt requests on.
std::atomic<pid_t> guarded_run{0};

// The run's side: the verdict's write end, and what it is, so that a
// descriptor that a case closed and another file took over gets nothing.
std::atomic<int> verdict_fd{-1};
dev_t verdict_dev = 0;
ino_t verdict_ino = 0;

// What the run writes on the pipe: one `verdict_byte`, and before it each
// file to remove as `unheard_byte`, the path and a zero byte. The paths
// stay within `unheard_room`, so that the verdict always fits in the pipe,
// which nobody reads while the run runs.
constexpr char verdict_byte = 'v';
constexpr char unheard_byte = 'f';
constexpr std::size_t unheard_room = 16 * 1024;
std::size_t unheard_sent = 0;

// The write end, when it still leads to the guard.
int verdict_pipe() noexcept {
    const int fd = verdict_fd.load();
    if (fd < 0 || in_forked_child()) return -1;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_dev != verdict_dev || now.st_ino != verdict_ino) return -1;
    return fd;
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void pass_on(int signal) {
    const int saved = errno;
    if (const pid_t run = guarded_run.load(); run > 0) ::kill(run, signal);
    errno = saved;
}

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

}  // namespace

std::optional<GuardedRunEnd> guard_the_run() {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    // Only this thread runs: nothing can start a program between the two.
    set_cloexec(fds[0]);
    set_cloexec(fds[1]);
    struct stat pipe_stat {};
    if (::fstat(fds[1], &pipe_stat) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    // Held back until the guard can pass them on; the run gets them back
    // as they were.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int signal : passed_on) sigaddset(&interrupts, signal);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    // An ignored SIGCHLD would reap the run before the guard learns how it
    // ended.
    struct sigaction child_default {}, child_before {};
    child_default.sa_handler = SIG_DFL;
    sigemptyset(&child_default.sa_mask);
    ::sigaction(SIGCHLD, &child_default, &child_before);

    const pid_t guard = ::getpid();
    const pid_t run = fork_of_the_runner();
    if (run < 0) {
        ::sigaction(SIGCHLD, &child_before, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (run == 0) {
#if defined(__linux__)
        // The run must not outlive its guard, whom the build system judges
        // and kills at its timeout.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guard) ::kill(::getpid(), SIGKILL);
#endif
        ::sigaction(SIGCHLD, &child_before, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(fds[0]);
        // A full pipe must never hold the run up.
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        verdict_dev = pipe_stat.st_dev;
        verdict_ino = pipe_stat.st_ino;
        verdict_fd.store(fds[1]);
        return std::nullopt;
    }

    ::close(fds[1]);
    guarded_run.store(run);
    struct sigaction forward {};
    forward.sa_handler = pass_on;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    for (int signal : passed_on) ::sigaction(signal, &forward, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A blocked interrupt (the mask this process was started with) stays
    // blocked; the run got the same mask and hears of it itself.

    GuardedRunEnd ended;
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(run, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != run) {
        ended.end.exit_code = 101;  // cannot tell: the verdict decides
    } else if (WIFSIGNALED(status)) {
        ended.end.signalled = true;
        ended.end.exit_code = -WTERMSIG(status);
    } else {
        ended.end.exit_code = WEXITSTATUS(status);
    }
    // The verdict is written before the run's process ends; a program the
    // run's cases launched may still hold the write end, so the guard reads
    // what is there instead of waiting for its end.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string said;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t at = 0; at < said.size();) {
        if (said[at] == verdict_byte) {
            ended.verdict_handed = true;
            ++at;
            continue;
        }
        const std::size_t end = said.find('\0', at);
        if (said[at] != unheard_byte || end == std::string::npos) break;
        ended.left_behind.push_back(said.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    if (!ended.verdict_handed)
        for (const std::string& path : ended.left_behind) ::unlink(path.c_str());
    ::close(fds[0]);
    return ended;
}

void hand_verdict() noexcept {
    const int fd = verdict_pipe();
    if (fd < 0) return;
    verdict_fd.store(-1);
    write_all(fd, &verdict_byte, 1);
}

void remove_if_unheard(const std::string& path) {
    const int fd = verdict_pipe();
    if (fd < 0 || path.find('\0') != std::string::npos || unheard_sent + path.size() + 2 > unheard_room) return;
    std::string message = unheard_byte + path;
    message += '\0';
    unheard_sent += message.size();
    write_all(fd, message.data(), message.size());
}

}  // namespace platform
