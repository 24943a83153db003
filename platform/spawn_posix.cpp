
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/file.h"
#include "platform/spawn.h"
#include "platform/spawn_lock.h"

extern char** environ;

namespace platform {

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);  // close is never retried
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
};

int make_pipe(Pipe& p) {
    int fds[2];
    // Close-on-exec, so a program started by another case never holds them.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read.fd = fds[0];
    p.write.fd = fds[1];
    return 0;
}

std::vector<std::string> environment_for(const SpawnRequest& request) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& [n, v] : request.env_overrides) overridden |= n == name;
        if (!overridden) env.emplace_back(entry);
    }
    for (const auto& [name, value] : request.env_overrides) env.push_back(name + "=" + value);
    return env;
}

// Reads both streams to their end, whichever has data first, so that
// neither pipe can fill up and stall the program.
void read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* buffers[2] = {&out, &err};
    int open_streams = 2;
    char chunk[65536];
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;  // end of stream, or a read error: keep what arrived
                --open_streams;
                continue;
            }
            buffers[i]->append(chunk, static_cast<std::size_t>(n));
        }
    }
}

// The error of a failed step of the launch, naming the call.
std::string launch_error(const char* call, int error) { return std::string(call) + ": " + os_error_text(error); }

// Owns the spawn attributes and file actions while they are set up.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ready = false;
    bool attr_ready = false;
    ~SpawnSetup() {
        if (actions_ready) ::posix_spawn_file_actions_destroy(&actions);
        if (attr_ready) ::posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

std::variant<SpawnResult, std::string> run_to_end(const SpawnRequest& request, SpawnWatcher& watcher) {
    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err})
        if (int error = make_pipe(*p)) return launch_error("pipe2", error);

    SpawnSetup setup;
    if (int e = ::posix_spawn_file_actions_init(&setup.actions))
        return launch_error("posix_spawn_file_actions_init", e);
    setup.actions_ready = true;
    const std::pair<int, int> redirects[] = {{in.read.fd, STDIN_FILENO}, {out.write.fd, STDOUT_FILENO},
                                             {err.write.fd, STDERR_FILENO}};
    for (auto [from, to] : redirects)
        if (int e = ::posix_spawn_file_actions_adddup2(&setup.actions, from, to))
            return launch_error("posix_spawn_file_actions_adddup2", e);

    if (int e = ::posix_spawnattr_init(&setup.attr)) return launch_error("posix_spawnattr_init", e);
    setup.attr_ready = true;
    // This process may ignore SIGPIPE or block signals; the program gets
    // the defaults. It runs in a process group of
    // its own, so that an interrupted run can end it and whatever it started.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    if (int e = ::posix_spawnattr_setsigdefault(&setup.attr, &defaults))
        return launch_error("posix_spawnattr_setsigdefault", e);
    if (int e = ::posix_spawnattr_setsigmask(&setup.attr, &empty))
        return launch_error("posix_spawnattr_setsigmask", e);
    if (int e = ::posix_spawnattr_setpgroup(&setup.attr, 0))
        return launch_error("posix_spawnattr_setpgroup", e);
    if (int e = ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETPGROUP))
        return launch_error("posix_spawnattr_setflags", e);

    std::string program = request.program.string();
    std::vector<std::string> env = environment_for(request);
    std::vector<char*> argv{program.data()};
    std::vector<std::string> args = request.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    int error;
    {
        std::shared_lock no_executable_writes(spawn_lock());
        error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    }
    if (error) return os_error_text(error);
    watcher.started([pid] { ::kill(-pid, SIGKILL); });

    // Only the child holds these ends now; no input is given.
    in.read.close();
    out.write.close();
    err.write.close();
    in.write.close();

    SpawnResult result;
    read_both(out.read.fd, err.read.fd, result.stdout_bytes, result.stderr_bytes);

    // The process group is released while the exited program still holds
    // its id (it is not reaped yet), so the id cannot have been reused.
    siginfo_t exited{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) break;
    }
    watcher.ended();

    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return launch_error("wait4", errno);
    }
    result.peak_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_code = -WTERMSIG(status);
    return result;
}

}  // namespace platform
