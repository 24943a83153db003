#include "platform/run_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/fork_posix.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int passed_on[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// What the run tells its guard, in memory that both processes share: no
// descriptor that a case could close or reuse, and nothing that a write
// could hold up. The paths are each followed by a zero byte.
struct Told {
    std::atomic<bool> verdict{false};
    std::size_t paths_used = 0;
    char paths[16 * 1024];
};

// The guard's side: the run's process, for the handler that passes
// interrupt requests on.
std::atomic<pid_t> guarded_run{0};

// The run's side.
Told* told = nullptr;

void pass_on(int signal) {
    const int saved = errno;
    if (const pid_t run = guarded_run.load(); run > 0) ::kill(run, signal);
    errno = saved;
}

// Where the run can still tell its guard anything.
Told* to_guard() noexcept { return in_forked_child() ? nullptr : told; }

}  // namespace

std::optional<GuardedRunEnd> guard_the_run() {
    void* memory = ::mmap(nullptr, sizeof(Told), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return std::nullopt;
    Told* shared = new (memory) Told;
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
        ::munmap(memory, sizeof(Told));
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
        told = shared;
        return std::nullopt;
    }

    guarded_run.store(run);
    struct sigaction forward {};
    forward.sa_handler = pass_on;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    for (int signal : passed_on) ::sigaction(signal, &forward, nullptr);
    // An interrupt blocked in the mask this process was started with stays
    // blocked; the run got the same mask and hears of it itself.
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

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
    ended.verdict_handed = shared->verdict.load();
    const std::size_t used = std::min(shared->paths_used, sizeof shared->paths);
    for (std::size_t at = 0; at < used;) {
        const char* path = shared->paths + at;
        const std::size_t length = ::strnlen(path, used - at);
        if (length == used - at) break;
        ended.left_behind.emplace_back(path, length);
        at += length + 1;
    }
    if (!ended.verdict_handed)
        for (const std::string& path : ended.left_behind) ::unlink(path.c_str());
    ::munmap(memory, sizeof(Told));
    return ended;
}

void hand_verdict() noexcept {
    if (Told* guard = to_guard()) guard->verdict.store(true);
}

void remove_if_unheard(const std::string& path) {
    Told* guard = to_guard();
    if (!guard || path.empty() || path.find('\0') != std::string::npos ||
        guard->paths_used + path.size() + 1 > sizeof guard->paths)
        return;
    std::memcpy(guard->paths + guard->paths_used, path.c_str(), path.size() + 1);
    guard->paths_used += path.size() + 1;
}

}  // namespace platform
