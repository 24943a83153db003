
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "platform/signals.h"
#include "platform/child_posix.h"
#include "platform/spawn.h"
#include "platform/spawn_lock.h"

extern char** environ;

namespace platform {

namespace {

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

// How often a wait with a deadline or a linger looks at the clock and at
// the program's exit while no output comes.
constexpr int poll_slice_ms = 20;

// The process groups of the programs launched and not yet reaped, for an
// abrupt end that has no time for the clean-ups: read in signal handlers,
// so slots, not a container. A program that finds no free slot is left to
// the clean-ups alone.
constexpr int launched_slots = 256;
std::atomic<pid_t> launched_groups[launched_slots];

// Sends `signal` to the process group that the program was started in,
// and to the program itself when it has left that group (setpgid): its
// own id still reaches it, and cannot be another's until it is reaped.
// Async-signal-safe.
void signal_program(pid_t pid, int signal) noexcept {
    ::kill(-pid, signal);
    if (::getpgid(pid) != pid) ::kill(pid, signal);
}

}  // namespace

void Fd::close() noexcept {
    if (fd >= 0) ::close(fd);  // close is never retried
    fd = -1;
}

int make_pipe(Fd& read, Fd& write) noexcept {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read.fd = fds[0];
    write.fd = fds[1];
    return 0;
}

std::string launch_error(const char* call, int error) { return std::string(call) + ": " + os_error_text(error); }

void track_launched(pid_t group) noexcept {
    for (std::atomic<pid_t>& slot : launched_groups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group)) return;
    }
}

void forget_launched(pid_t group) noexcept {
    for (std::atomic<pid_t>& slot : launched_groups) {
        pid_t held = group;
        if (slot.compare_exchange_strong(held, 0)) return;
    }
}

ReportPipe::ReportPipe(std::unique_ptr<Ends> ends, std::string name) : ends_(std::move(ends)), name_(std::move(name)) {}
ReportPipe::ReportPipe(ReportPipe&& other) noexcept = default;
ReportPipe& ReportPipe::operator=(ReportPipe&& other) noexcept = default;
ReportPipe::~ReportPipe() = default;

std::variant<ReportPipe, std::string> ReportPipe::open() {
    auto ends = std::make_unique<Ends>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return launch_error("pipe2", errno);
    ends->read.fd = fds[0];
    ends->write.fd = fds[1];
    ends->named.fd = ::fcntl(ends->write.fd, F_DUPFD_CLOEXEC, 3);
    if (ends->named.fd < 0) return launch_error("fcntl", errno);
    std::string name = std::to_string(ends->named.fd);
    return ReportPipe(std::move(ends), std::move(name));
}

int take_report_pipe(std::string_view name, int& error) noexcept {
    int fd = -1;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
    struct stat info;
    if (ec != std::errc() || end != name.data() + name.size() || fd <= 2) {
        error = EBADF;
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return -1;
    }
    if (!S_ISFIFO(info.st_mode)) {
        error = EBADF;
        return -1;
    }
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    return fd;
}

void end_launched_programs() noexcept {
    for (std::atomic<pid_t>& slot : launched_groups)
        if (pid_t group = slot.load(); group > 0) signal_program(group, SIGKILL);
}

int Child::Impl::open_streams() const {
    return (streams[0].fd >= 0) + (streams[1].fd >= 0) + (streams[report].fd >= 0);
}

void Child::Impl::close_streams() {
    for (Fd& stream : streams) stream.close();
}

void Child::Impl::take_news(bool wait) {
    ServerNews news{};
    ssize_t got;
    do {
        got = ::recv(served.fd, &news, sizeof news, wait ? 0 : MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got != static_cast<ssize_t>(sizeof news) || (news.kind != ServerNews::exited && news.kind != ServerNews::killed)) {
        // The server is gone, and its children end with it: nothing will
        // tell how this one ended.
        news = ServerNews{ServerNews::killed, SIGKILL};
    }
    end = news;
    exited = true;
    served_exit->store(true);
}

bool Child::Impl::has_exited() {
    if (exited) return true;
    if (served.fd >= 0) {
        take_news(false);
        return exited;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        exited = true;
    return exited;
}

void Child::Impl::wait_for_exit() {
    if (exited) return;
    if (served.fd >= 0) {
        take_news(true);
        return;
    }
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    exited = true;
}

bool Child::Impl::wait_for_exit_until(Clock::time_point give_up) {
    // A program whose output has just ended is usually a few microseconds
    // from its exit: the first looks come soon, the later ones less often.
    std::chrono::microseconds pause{20};
    while (!has_exited()) {
        const auto now = Clock::now();
        if (now >= give_up) return false;
        if (served.fd >= 0) {
            // The news wakes the wait.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - now).count();
            pollfd news{served.fd, POLLIN, 0};
            ::poll(&news, 1, static_cast<int>(std::min<long long>(left, poll_slice_ms)));
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
        }
    }
    return true;
}

bool Child::Impl::read_some(int timeout_ms, unsigned which) {
    pollfd fds[4];
    int index[4];
    nfds_t n = 0;
    for (int i = 0; i < 3; ++i) {
        if (streams[i].fd < 0 || !(which & (1u << i))) continue;
        fds[n] = {streams[i].fd, POLLIN, 0};
        index[n++] = i;
    }
    // A served program's end wakes the wait as its output would.
    const bool news = served.fd >= 0 && !exited;
    if (news) fds[n++] = {served.fd, POLLIN, 0};
    if (::poll(fds, n, timeout_ms) <= 0) return false;  // nothing yet, or interrupted: the caller looks again
    char chunk[65536];
    for (nfds_t k = 0; k < n; ++k) {
        if (fds[k].revents == 0) continue;
        if (news && k == n - 1) {
            take_news(false);
            continue;
        }
        const int i = index[k];
        ssize_t got = ::read(streams[i].fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            streams[i].close();  // end of stream, or a read error: keep what arrived
            continue;
        }
        captured[i].append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

void Child::Impl::reap(SpawnResult& result) {
    forget_launched(pid);
    if (served.fd >= 0) {
        wait_for_exit();
        // Closed, it lets the server reap the program.
        served.close();
        reaped = true;
        result.signalled = end.kind == ServerNews::killed;
        result.exit_code = result.signalled ? -end.value : end.value;
        return;
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    reaped = true;
    result.peak_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_code = -WTERMSIG(status);
        result.signalled = true;
    }
}

std::variant<std::unique_ptr<Child>, std::string> Child::start(const SpawnRequest& request, OutputMode output) {
    struct {
        Fd read, write;
    } in, out, err;
    if (int error = make_pipe(in.read, in.write)) return launch_error("pipe2", error);
    if (output != OutputMode::inherited)
        if (int error = make_pipe(out.read, out.write)) return launch_error("pipe2", error);
    if (output == OutputMode::separate)
        if (int error = make_pipe(err.read, err.write)) return launch_error("pipe2", error);

    SpawnSetup setup;
    if (int e = ::posix_spawn_file_actions_init(&setup.actions))
        return launch_error("posix_spawn_file_actions_init", e);
    setup.actions_ready = true;
    std::vector<std::pair<int, int>> redirects{{in.read.fd, STDIN_FILENO}};
    if (output != OutputMode::inherited) redirects.emplace_back(out.write.fd, STDOUT_FILENO);
    if (output == OutputMode::separate) redirects.emplace_back(err.write.fd, STDERR_FILENO);
    if (output == OutputMode::merged) redirects.emplace_back(out.write.fd, STDERR_FILENO);
    // A dup2 to another number leaves the program's copy open across exec.
    if (request.report) redirects.emplace_back(request.report->ends_->write.fd, request.report->ends_->named.fd);
    for (auto [from, to] : redirects)
        if (int e = ::posix_spawn_file_actions_adddup2(&setup.actions, from, to))
            return launch_error("posix_spawn_file_actions_adddup2", e);

    if (int e = ::posix_spawnattr_init(&setup.attr)) return launch_error("posix_spawnattr_init", e);
    setup.attr_ready = true;
    // This process may ignore SIGPIPE or SIGXFSZ or block signals; the program gets the
    // defaults. It runs in a process group of its own, so that an
    // interrupted run can end it and whatever it started.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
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

    auto impl = std::make_unique<Impl>();
    int error;
    {
        std::shared_lock no_executable_writes(spawn_lock());
        error = ::posix_spawn(&impl->pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    }
    if (error) return os_error_text(error);
    track_launched(impl->pid);
    // Only the program holds these ends now; no input is given.
    impl->streams[0].fd = out.read.release();
    impl->streams[1].fd = err.read.release();
    if (request.report) {
        request.report->ends_->write.close();
        request.report->ends_->named.close();
        impl->streams[Impl::report].fd = request.report->ends_->read.release();
    }
    return std::unique_ptr<Child>(new Child(std::move(impl)));
}

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
    if (impl_->reaped) return;
    signal_program(impl_->pid, SIGKILL);
    SpawnResult ignored;
    impl_->reap(ignored);
}

bool Child::wait(std::optional<Clock::time_point> give_up, std::optional<std::chrono::milliseconds> linger) {
    Impl& c = *impl_;
    const bool watch_the_clock = give_up || linger;
    while (c.open_streams() > 0) {
        c.read_some(watch_the_clock ? poll_slice_ms : -1);
        if (!watch_the_clock) continue;
        const auto now = Clock::now();
        if (linger && !c.exited_at && c.has_exited()) c.exited_at = now;
        if (c.exited_at && now - *c.exited_at >= *linger) {
            // What it started still holds the output: end them, and stop reading.
            signal_program(c.pid, SIGKILL);
            c.close_streams();
            break;
        }
        if (give_up && now >= *give_up) return false;
    }
    if (!give_up) {
        c.wait_for_exit();
        return true;
    }
    return c.wait_for_exit_until(*give_up);
}

bool Child::wait_for_report(std::optional<Clock::time_point> give_up,
                            const std::function<bool(std::string_view report)>& whole) {
    Impl& c = *impl_;
    while (c.streams[Impl::report].fd >= 0) {
        c.read_some(poll_slice_ms);
        if (whole && whole(c.captured[Impl::report])) {
            c.streams[Impl::report].close();
            break;
        }
        if (c.has_exited()) {
            // What it launched may hold the pipe open; what the program
            // wrote is in the pipe already.
            while (c.streams[Impl::report].fd >= 0 && c.read_some(0, 1u << Impl::report)) {
            }
            c.streams[Impl::report].close();
            break;
        }
        if (give_up && Clock::now() >= *give_up) return false;
    }
    return true;
}

const std::string& Child::report() const { return impl_->captured[Impl::report]; }

void Child::stop(bool at_once) noexcept {
    if (!impl_->reaped) signal_program(impl_->pid, at_once ? SIGKILL : SIGTERM);
}

std::function<void()> Child::ender() const {
    return [pid = impl_->pid] { signal_program(pid, SIGKILL); };
}

std::function<void()> Child::stopper(std::chrono::milliseconds grace) const {
    // A served program is no child of this process: the thread that waits
    // for it learns of its end.
    std::shared_ptr<std::atomic<bool>> served_exit = impl_->served.fd >= 0 ? impl_->served_exit : nullptr;
    return [pid = impl_->pid, grace, served_exit] {
        // Exited (or reaped already, ECHILD): the group goes now.
        auto exited = [&] {
            if (served_exit) return served_exit->load();
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
        };
        signal_program(pid, SIGTERM);
        const auto until = Clock::now() + grace;
        for (;;) {
            if (exited()) break;
            if (Clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        signal_program(pid, SIGKILL);
    };
}

SpawnResult Child::finish() {
    Impl& c = *impl_;
    SpawnResult result;
    c.reap(result);
    result.stdout_bytes = std::move(c.captured[0]);
    result.stderr_bytes = std::move(c.captured[1]);
    return result;
}

std::optional<std::string> abnormal_end(const SpawnResult& result) {
    if (!result.signalled) return std::nullopt;
    return "killed by " + describe(Notice{Notice::Kind::crash, static_cast<unsigned>(-result.exit_code), nullptr});
}

std::variant<SpawnResult, std::string> run_to_end(const SpawnRequest& request, SpawnWatcher& watcher) {
    auto started = Child::start(request, OutputMode::separate);
    if (auto* error = std::get_if<std::string>(&started)) return *error;
    Child& child = *std::get<std::unique_ptr<Child>>(started);
    watcher.started(child.ender());
    child.wait();
    // The process group is released while the exited program still holds
    // its id (it is not reaped yet), so the id cannot have been reused.
    watcher.ended();
    return child.finish();
}

}  // namespace platform
