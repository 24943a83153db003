#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/abrupt_end_list.h"
#include "platform/backtrace.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/raised_flag.h"
#include "platform/spawn.h"

namespace platform {

namespace {

// Every signal whose default action ends the process is handled or ignored
// (the write signals), except SIGKILL and SIGSTOP, which cannot be caught,
// and SIGPOLL, SIGPWR, SIGSTKFLT and the real-time signals, which come only
// to code that asked for them.
constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
// Sent by another process, these too are requests to end (sent_from_outside).
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// A write past the file-size limit, or to a pipe without a reader, is an
// error of that write.
constexpr int write_signals[] = {SIGPIPE, SIGXFSZ};
constexpr std::size_t crash_stack_bytes = 64 * 1024;

// The same interrupt signal again within this long is the same request: a
// supervisor that signals the process and then its process group.
constexpr std::int64_t repeat_window_ns = 1'000'000'000;
// Case ends closer together than this restore the handlers once.
constexpr std::int64_t restore_interval_ns = 10'000'000;
// A wait on the watch's pipe looks this often whether the pipe is still
// there: a poll that began before code under test closed its read end, or
// put another file on its number, would wait on the old pipe for ever, and
// nothing can be written into that one any more.
constexpr int pipe_check_interval_ms = 100;

// Files to remove when the process dies at once. Written by the run's
// thread, read in signal handlers.
struct AbruptEndPath {
    char text[PATH_MAX];
};
detail::AbruptEndList<AbruptEndPath> abrupt_end_files;

// What goes through the watcher's pipe; one write each, atomic below
// PIPE_BUF.
struct Message {
    enum class Kind { notice, restore, stop, serve_no_more, wake };
    Kind kind;
    Notice notice;
};

std::atomic<bool> write_signals_caught{false};
// The write signal that keeps its default action (catch_write_signals); 0: none.
std::atomic<int> write_signal_left_to_default{0};

// Does nothing: the write that raised the signal fails (EPIPE, EFBIG). A
// caught signal, unlike an ignored one, gets its default action back in a
// program that this process launches.
void on_write_signal(int) {}

void catch_write_signal(int signal) noexcept {
    struct sigaction action {};
    action.sa_handler = on_write_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// Async-signal-safe.
std::int64_t monotonic_ns() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_ns(std::int64_t ns) noexcept {
    timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The action a signal had before ours: the destructor puts it back, and a crash is passed on to
// it.
struct Previous {
    int signal;
    struct sigaction action;
};

}  // namespace

struct EndingWatch::Impl {
    Handlers handlers;
    int pipe_read = -1;
    int pipe_write = -1;
    // The pipe itself: code under test that closes descriptors it did not
    // open may give its numbers to files of its own, which the watch must
    // then neither write to nor close.
    std::optional<FileIdentity> pipe_identity;
    // The thread that serves: the creator, until a thread of the watch's
    // own takes over (`busy`).
    std::atomic<pthread_t> watcher{};
    pthread_t creator = ::pthread_self();
    std::atomic<bool> creator_serves{false};
    bool has_thread = false;  // a thread of its own serves, to be stopped and joined
    // The creator is busy and nobody serves: a notice ends the process.
    std::atomic<bool> unserved{false};
    // The creator found its pipe closed under it (code under test closed
    // descriptors it did not open): it no longer reads it.
    std::atomic<bool> broken{false};
    std::vector<Previous> previous;
    // The first interrupt request: its signal and when it came (0 until
    // then).
    std::atomic<int> first_interrupt{0};
    std::atomic<std::int64_t> first_interrupt_at{0};
    std::atomic<bool> crash_handed_over{false};
    // When the handlers were last restored (0: never), and whether the
    // watcher is to restore them once the interval is over.
    std::atomic<std::int64_t> restored_at{0};
    std::atomic<bool> restore_pending{false};
    std::atomic<bool> closing{false};  // the watch ends: no more restoring
    // Notices posted, and notices handed to `on_notice` since.
    std::atomic<std::uint64_t> posted{0};
    std::atomic<std::uint64_t> handled{0};
    // With a thread of its own: `serve` waits for `stop_serving` here.
    RaisedFlag served_out;
    // With a thread of its own, or none to be had: `wait` sleeps here.
    RaisedFlag woken;
    // When the handlers are to be restored again (0: not due).
    std::int64_t restore_due_ns = 0;

    // False when the watcher cannot be reached: its pipe was closed under
    // it, and its numbers may be another file's now.
    bool post(const Message& message) noexcept {
        if (!pipe_is_ours()) return false;
        if (message.kind == Message::Kind::notice) posted.fetch_add(1);
        write_all(pipe_write, std::string_view(reinterpret_cast<const char*>(&message), sizeof message));
        return true;
    }

    // Async-signal-safe.
    bool pipe_is_ours() const noexcept {
        return identity_of(pipe_read) == pipe_identity && identity_of(pipe_write) == pipe_identity;
    }

    static void* watch(void* raw) {
        auto* self = static_cast<Impl*>(raw);
        for (;;) {
            const Served served = self->serve_some(std::nullopt, false);
            if (served == Served::stopped || served == Served::broken) return nullptr;
            // Told to the creator, which waits for it on a condition here.
            if (served == Served::woken) self->woken.raise();
            if (served == Served::served_out) self->served_out.raise();
        }
    }

    enum class Served { woken, notice, timed_out, served_out, stopped, broken };

    // Reads the pipe and hands its notices over until a message other than
    // a notice or a restore comes, `until` passes (never: nullopt) or,
    // with `return_after_notice`, a notice was handed over.
    Served serve_some(std::optional<std::chrono::steady_clock::time_point> until, bool return_after_notice) {
        for (;;) {
            int timeout_ms = -1;
            if (until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
                timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 3'600'000));
            }
            if (restore_due_ns) {
                const std::int64_t left_ns = restore_due_ns - monotonic_ns();
                if (left_ns <= 0) {
                    restore_now();
                    continue;
                }
                const int restore_ms = static_cast<int>(left_ns / 1'000'000) + 1;
                if (timeout_ms < 0 || restore_ms < timeout_ms) timeout_ms = restore_ms;
            }
            if (timeout_ms < 0 || timeout_ms > pipe_check_interval_ms) timeout_ms = pipe_check_interval_ms;
            // Waited for in poll, which a thread sanitizer counts as a
            // blocking call: a signal that comes meanwhile reaches its
            // handler at once there, and not only after the next message.
            pollfd readable{pipe_read, POLLIN, 0};
            const int ready = ::poll(&readable, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                if (until && std::chrono::steady_clock::now() >= *until) return Served::timed_out;
                if (!pipe_is_ours()) return Served::broken;
                continue;
            }
            // A descriptor that code under test closed and that another
            // file took is not read.
            if (identity_of(pipe_read) != pipe_identity) return Served::broken;
            Message message;
            ssize_t n = ::read(pipe_read, &message, sizeof message);
            if (n < 0 && errno == EINTR) continue;
            if (n != static_cast<ssize_t>(sizeof message)) return Served::broken;
            switch (message.kind) {
            case Message::Kind::stop: return Served::stopped;
            case Message::Kind::serve_no_more: return Served::served_out;
            case Message::Kind::wake: return Served::woken;
            case Message::Kind::restore: restore_later(); break;
            case Message::Kind::notice:
                handlers.on_notice(message.notice);
                handled.fetch_add(1);
                if (return_after_notice) return Served::notice;
                break;
            }
        }
    }

    // On the creator that serves: everything in the pipe now, without
    // waiting for more. A wake is for a wait that it is not in.
    void serve_what_came() {
        for (;;) {
            const Served served = serve_some(std::chrono::steady_clock::now(), false);
            if (served == Served::woken) continue;
            if (served == Served::served_out) served_out.raise();
            if (served == Served::broken) broken.store(true);
            return;
        }
    }

    // The handlers were restored a moment ago: once more when the interval
    // is over, for what the cases that ended since did. The serving thread
    // does not sleep for it: it may be the creator, with work of its own.
    void restore_later() noexcept {
        restore_due_ns = restored_at.load() + restore_interval_ns;
        if (restore_due_ns <= monotonic_ns()) restore_now();
    }

    void restore_now() noexcept {
        restore_due_ns = 0;
        restore_pending.store(false);
        restored_at.store(monotonic_ns());
        reinstall();
    }

    void reinstall() noexcept;

    // Called from the crash handler, so it neither allocates nor locks. The pointer is into
    // `previous` and holds while that vector is unchanged.
    const struct sigaction* previous_action(int signal) const {
        for (const Previous& p : previous)
            if (p.signal == signal) return &p.action;
        return nullptr;
    }
};

namespace {

// One pointer for the whole process, so two watches must not overlap: the later would replace the
// earlier, and destroying either would clear it.
std::atomic<EndingWatch::Impl*> active{nullptr};

// Handlers that may still hand a notice to the watch they found active:
// counted before they look, so that a watch that ends waits for them and
// then serves what they posted (a thread left over from a case that
// crashes as the run ends must not end it with status 0).
std::atomic<int> handlers_posting{0};
struct Posting {
    Posting() noexcept { handlers_posting.fetch_add(1); }
    ~Posting() { done(); }
    void done() noexcept {
        if (!finished) handlers_posting.fetch_sub(1);
        finished = true;
    }
    bool finished = false;
};
// How long an ending watch waits for them: a crash report that a full pipe
// holds up must not hold the end of the run.
constexpr int posting_wait_ms = 1000;

// Watches whose watcher may still run after them (their pipe was closed
// under them): kept for it, never destroyed.
std::mutex abandoned_mutex;
std::vector<EndingWatch::Impl*>* abandoned_watches = new std::vector<EndingWatch::Impl*>;

void sleep_seconds(unsigned seconds) noexcept {
    // nanosleep writes the time still to sleep back into `left`, so an interrupted sleep resumes
    // with the rest instead of starting over.
    timespec left{static_cast<time_t>(seconds), 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Dies of `signal` as if no handler of ours had been there: the handler
// installed before ours gets it (a sanitizer's report), else the default
// action. The signal is blocked while its handler runs, so the raise takes
// effect when the handler returns.
void pass_on(int signal, siginfo_t* info, void* context, const struct sigaction* previous) noexcept {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    // The process has to die here, so an earlier SIG_IGN counts as no handler and the default
    // action takes its place.
    if (previous && !(previous->sa_flags & SA_SIGINFO) && previous->sa_handler == SIG_IGN) previous = nullptr;
    const struct sigaction& next = previous ? *previous : fallback;
    ::sigaction(signal, &next, nullptr);
    // The flag decides which member holds the handler and how it is called: three arguments with
    // SA_SIGINFO, the number alone without.
    if (next.sa_flags & SA_SIGINFO) {
        if (next.sa_sigaction) next.sa_sigaction(signal, info, context);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
        next.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Appends the decimal digits of `value`. Async-signal-safe.
void put_unsigned(int fd, unsigned value) noexcept {
    // Digits come out lowest first: 305 is stored as 5, 0, 3 and then reversed. The do-while
    // prints 0 as "0", and 16 places are more than the 10 digits of a 32-bit value.
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 16);
    char text[16];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    write_all(fd, std::string_view(text, static_cast<std::size_t>(n)));
}

void on_interrupt_signal(int signal, siginfo_t* info, void* context) {
    Posting posting;
    EndingWatch::Impl* watch = active.load();
    if (!watch || in_forked_child()) return pass_on(signal, info, context, nullptr);
    const std::int64_t now = monotonic_ns();
    int first = 0;
    if (watch->first_interrupt.compare_exchange_strong(first, signal)) {
        watch->first_interrupt_at.store(now);
        int saved = errno;
        const bool heard =
            !watch->unserved.load() &&
            watch->post(Message{Message::Kind::notice, Notice{Notice::Kind::interrupt, static_cast<unsigned>(signal), nullptr}});
        errno = saved;
        if (heard) return;
        // Nobody is left to end the run in order: it ends now, as a second
        // request would end it.
    }
    // The first one again, arriving at the same moment (sent to the process
    // group too, the first handler still running) or soon after: the same
    // request.
    const std::int64_t first_at = watch->first_interrupt_at.load();
    if (first == signal && (first_at == 0 || now - first_at < repeat_window_ns)) return;
    // A second request: at once, whatever the run is doing, and the
    // programs it launched with it, since no clean-up will run.
    remove_abrupt_end_files();
    end_launched_programs();
    pass_on(signal, info, context, nullptr);
}

// A crash signal that another process sent (kill, sigqueue, tgkill) reports
// no fault of this one: it asks the process to end. One raised by the
// kernel for a fault, or by this process itself, is a crash.
bool sent_from_outside(const siginfo_t* info) noexcept {
    return info && info->si_code <= 0 && info->si_pid != ::getpid();
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
    Posting posting;
    EndingWatch::Impl* watch = active.load();
    if (!watch || in_forked_child()) return pass_on(signal, info, context, watch ? watch->previous_action(signal) : nullptr);
    if (sent_from_outside(info)) return on_interrupt_signal(signal, info, context);
    Notice notice{Notice::Kind::crash, static_cast<unsigned>(signal), nullptr};
    notice.crashed = watch->handlers.on_crash_thread(notice);
    const pthread_t self = ::pthread_self();
    // The watcher cannot end the run, nor the run's own thread outside a
    // case (it is the one that reports); a second crash is left to the
    // first one's ending.
    const bool can_end_the_run = !::pthread_equal(self, watch->watcher.load()) &&
                                 (!::pthread_equal(self, watch->creator) || notice.crashed != nullptr);
    if (can_end_the_run && !watch->crash_handed_over.exchange(true)) {
        const bool posted = !watch->unserved.load() && watch->post(Message{Message::Kind::notice, notice});
        posting.done();
        if (posted) {
            sleep_seconds(EndingWatch::crash_grace_seconds);
            write_all(stderr_fd, "error: the run did not end within ");
            put_unsigned(stderr_fd, EndingWatch::crash_grace_seconds);
            write_all(stderr_fd, " s of the crash\n");
        }
    } else if (can_end_the_run) {
        posting.done();
        for (;;) sleep_seconds(EndingWatch::crash_grace_seconds);
    }
    remove_abrupt_end_files();
    end_launched_programs();
    pass_on(signal, info, context, watch->previous_action(signal));
}

struct Handled {
    std::span<const int> signals;
    void (*handler)(int, siginfo_t*, void*);
};
const Handled handled_signals[] = {
    {interrupt_signals, on_interrupt_signal},
    {crash_signals, on_crash_signal},
};

struct sigaction action_of(void (*handler)(int, siginfo_t*, void*)) noexcept {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    return action;
}

void install(EndingWatch::Impl& watch) {
    for (const Handled& h : handled_signals) {
        const struct sigaction action = action_of(h.handler);
        for (int signal : h.signals) {
            Previous previous{signal, {}};
            if (::sigaction(signal, &action, &previous.action) == 0) watch.previous.push_back(previous);
        }
    }
}

}  // namespace

// Code under test may have given a signal another action; ours comes back,
// and the write signals are ignored again if they were.
void EndingWatch::Impl::reinstall() noexcept {
    if (closing.load()) return;
    for (const Handled& h : handled_signals) {
        const struct sigaction action = action_of(h.handler);
        for (int signal : h.signals) {
            struct sigaction now {};
            if (::sigaction(signal, nullptr, &now) != 0) continue;
            if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == h.handler) continue;
            ::sigaction(signal, &action, nullptr);
        }
    }
    if (!write_signals_caught.load()) return;
    for (int signal : write_signals) {
        if (signal == write_signal_left_to_default.load()) continue;
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == on_write_signal)
            continue;
        catch_write_signal(signal);
    }
}

namespace {

// Starts a thread of the watch's own that serves it; 0 or the error.
int start_watcher(EndingWatch::Impl& watch, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (int error = ::pthread_attr_init(&attr)) return error;
    if (stack_bytes) ::pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN));
    pthread_t thread;
    const int error = ::pthread_create(&thread, &attr, &EndingWatch::Impl::watch, &watch);
    ::pthread_attr_destroy(&attr);
    if (error) return error;
    watch.watcher.store(thread);
    watch.has_thread = true;
    return 0;
}

// The stack of a watcher started while the creator is busy: it may have to
// carry out a whole ending (the reports), but nothing deep, and at a limit
// of memory a small one may still be had.
constexpr std::size_t busy_watcher_stack_bytes = 512 * 1024;

}  // namespace

EndingWatch::EndingWatch(Handlers handlers, Server server) : impl_(std::make_unique<Impl>()) {
    impl_->handlers = handlers;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        start_error_ = "pipe2: " + os_error_text(errno);
        return;
    }
    impl_->pipe_read = fds[0];
    impl_->pipe_write = fds[1];
    impl_->pipe_identity = identity_of(fds[0]);
    if (server == Server::creator) {
        impl_->watcher.store(impl_->creator);
        impl_->creator_serves.store(true);
    } else if (int error = start_watcher(*impl_, 0)) {
        start_error_ = "pthread_create: " + os_error_text(error);
        close_fd(fds[0]);
        close_fd(fds[1]);
        return;
    }
    active.store(impl_.get());
    install(*impl_);
}

void EndingWatch::serve() {
    if (start_error_) return;
    while (impl_->creator_serves.load() && !impl_->broken.load()) {
        const Impl::Served served = impl_->serve_some(std::nullopt, false);
        if (served == Impl::Served::served_out) impl_->served_out.raise();
        if (served == Impl::Served::broken) impl_->broken.store(true);
        if (impl_->served_out.raised()) return;
    }
    impl_->served_out.wait();
}

void EndingWatch::stop_serving() noexcept {
    if (start_error_) return;
    if (impl_->creator_serves.load() && !impl_->broken.load() && impl_->post(Message{Message::Kind::serve_no_more, {}}))
        return;
    impl_->served_out.raise();
}

void EndingWatch::wait(std::optional<Clock::time_point> until) {
    if (!start_error_ && impl_->creator_serves.load() && !impl_->broken.load()) {
        if (impl_->serve_some(until, true) != Impl::Served::broken) return;
        impl_->broken.store(true);
    }
    // A wake that went into a pipe closed under the watch is lost: the
    // sleep is cut into short pieces then, and the caller looks again.
    std::optional<Clock::time_point> wake_at = until;
    if (impl_->broken.load()) {
        const auto slice = Clock::now() + std::chrono::milliseconds(10);
        if (!wake_at || slice < *wake_at) wake_at = slice;
    }
    impl_->woken.wait_and_lower(wake_at);
}

void EndingWatch::wake() noexcept {
    if (!start_error_ && impl_->creator_serves.load() && !impl_->broken.load() &&
        impl_->post(Message{Message::Kind::wake, {}}))
        return;
    impl_->woken.raise();
}

std::optional<std::string> EndingWatch::busy() {
    if (start_error_ || !impl_->creator_serves.load()) return std::nullopt;
    if (int error = start_watcher(*impl_, busy_watcher_stack_bytes)) {
        impl_->unserved.store(true);
        return "pthread_create: " + os_error_text(error);
    }
    // From now on, what comes through the pipe is the watcher's: a wake
    // that it reads, it passes on to the creator's condition.
    impl_->creator_serves.store(false);
    return std::nullopt;
}

void EndingWatch::idle() noexcept { impl_->unserved.store(false); }

void EndingWatch::deliver_pending() const {
    if (start_error_) return;
    const bool on_creator = ::pthread_equal(::pthread_self(), impl_->creator);
    if (on_creator && impl_->creator_serves.load() && !impl_->broken.load()) {
        impl_->serve_what_came();
        return;
    }
    if (::pthread_equal(::pthread_self(), impl_->watcher.load())) return;
    const std::uint64_t posted = impl_->posted.load();
    for (int waited_ms = 0; impl_->handled.load() < posted && waited_ms < pending_wait_ms; ++waited_ms)
        sleep_ns(1'000'000);
}

EndingWatch::~EndingWatch() {
    if (start_error_) return;
    // No restore after this one, which puts back the handlers from before.
    impl_->closing.store(true);
    // From now on a signal does what it did before the watch; one that came
    // before is in the pipe, and is handed to `on_notice` yet, not lost with
    // the pipe.
    auto put_back_the_handlers_from_before = [this] {
        for (const Previous& p : impl_->previous) ::sigaction(p.signal, &p.action, nullptr);
    };
    put_back_the_handlers_from_before();
    // A handler that found the watch active a moment ago posts yet: its
    // notice is served below.
    active.store(nullptr);
    for (int waited_ms = 0; handlers_posting.load() > 0 && waited_ms < posting_wait_ms; ++waited_ms) sleep_ns(1'000'000);
    // A pipe that code under test closed took the watcher with it (its read
    // failed), or the watcher reads what took the number now: it is left
    // to end with the process, and the numbers to their new owner. A watch
    // that its creator served has no watcher to stop: the creator hands
    // over what came.
    const bool pipe_is_ours = impl_->pipe_is_ours();
    if (impl_->has_thread && pipe_is_ours) {
        impl_->post(Message{Message::Kind::stop, {}});
        ::pthread_join(impl_->watcher.load(), nullptr);
    } else if (impl_->has_thread) {
        ::pthread_detach(impl_->watcher.load());
    } else if (pipe_is_ours && !impl_->broken.load() && ::pthread_equal(::pthread_self(), impl_->creator)) {
        impl_->serve_what_came();
    }
    // Again: the watcher may have been restoring ours as the first ones went
    // back.
    put_back_the_handlers_from_before();
    if (pipe_is_ours) {
        close_fd(impl_->pipe_read);
        close_fd(impl_->pipe_write);
    } else {
        std::lock_guard lock(abandoned_mutex);
        abandoned_watches->push_back(impl_.release());
    }
}

std::string describe(const Notice& notice) {
    return "signal " + std::to_string(notice.code) + " (" + signal_name(static_cast<int>(notice.code)) + ")";
}

// Gives the same text as `describe`, but piece by piece and without building a std::string.
void write_description(int fd, const Notice& notice) noexcept {
    write_all(fd, "signal ");
    put_unsigned(fd, notice.code);
    write_all(fd, " (");
    write_all(fd, signal_name(static_cast<int>(notice.code)));
    write_all(fd, ")");
}

void pause_a_millisecond() noexcept {
    const timespec millisecond{0, 1000 * 1000};
    ::nanosleep(&millisecond, nullptr);
}

// The shell's convention: SIGINT, number 2, gives 130.
int interrupt_status(const Notice& notice) noexcept { return 128 + static_cast<int>(notice.code); }

void die_of(const Notice& notice) noexcept {
    const int signal = static_cast<int>(notice.code);
    ::signal(signal, SIG_DFL);
    // A blocked signal would only stay pending after the raise, and the process would then leave
    // through `_exit` with a plain status.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void serve_pending_notices() {
    EndingWatch::Impl* watch = active.load();
    if (!watch || !watch->creator_serves.load() || watch->broken.load() || in_forked_child() ||
        !::pthread_equal(::pthread_self(), watch->creator))
        return;
    watch->serve_what_came();
}

void reserve_abrupt_end_files(std::size_t count) { abrupt_end_files.reserve(count); }

int remove_on_abrupt_end(const std::string& path) noexcept {
    if (path.size() >= PATH_MAX) return -1;
    int taken = -1;
    abrupt_end_files.for_each([&](auto& slot, int index) {
        if (slot.used.load()) return false;
        std::memcpy(slot.path.text, path.c_str(), path.size() + 1);
        slot.used.store(true);
        taken = index;
        return true;
    });
    return taken;
}

void keep_after_abrupt_end(int slot) noexcept {
    abrupt_end_files.for_each([&](auto& file, int index) {
        if (index == slot) file.used.store(false);
        return index == slot;
    });
}

void remove_abrupt_end_files() noexcept {
    abrupt_end_files.for_each([](auto& file, int) {
        if (file.used.exchange(false)) ::unlink(file.path.text);
        return false;
    });
}

void restore_ending_handlers() noexcept {
    EndingWatch::Impl* watch = active.load();
    if (!watch) return;
    const std::int64_t now = monotonic_ns();
    std::int64_t last = watch->restored_at.load();
    if ((last == 0 || now - last >= restore_interval_ns) && watch->restored_at.compare_exchange_strong(last, now)) {
        watch->reinstall();
        return;
    }
    // Restored a moment ago: the watcher does it again once the interval is
    // over, one message for any number of case ends.
    if (!watch->restore_pending.exchange(true)) watch->post(Message{Message::Kind::restore, {}});
}

void catch_write_signals(int left_to_default) noexcept {
    write_signal_left_to_default.store(left_to_default);
    for (int signal : write_signals)
        if (signal != left_to_default) catch_write_signal(signal);
    write_signals_caught.store(true);
}

const char* signal_name(int signal) noexcept {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGPIPE: return "SIGPIPE";
    case SIGKILL: return "SIGKILL";
    default: return "signal";
    }
}

namespace {

// Stacks are reused: a run starts a thread per case, and allocating a fresh
// one each time would cost more than the thread itself.
std::mutex spare_stacks_mutex;
std::vector<void*>* spare_stacks = new std::vector<void*>;  // never destroyed: threads may outlive exit

// Null when memory runs out. Blocks go back to the list and are not freed, so their number follows
// the most CrashStacks alive at once.
void* take_stack() {
    {
        std::lock_guard lock(spare_stacks_mutex);
        if (!spare_stacks->empty()) {
            void* stack = spare_stacks->back();
            spare_stacks->pop_back();
            return stack;
        }
    }
    return std::malloc(crash_stack_bytes);
}

void return_stack(void* stack) {
    std::lock_guard lock(spare_stacks_mutex);
    spare_stacks->push_back(stack);
}

}  // namespace

CrashStack::CrashStack() {
    memory_ = take_stack();
    if (!memory_) return;
    // sigaltstack acts on the calling thread alone, so a CrashStack has to be built and destroyed
    // on the thread it serves.
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = crash_stack_bytes;
    stack_t previous{};
    installed_ = ::sigaltstack(&stack, &previous) == 0;
    // SS_DISABLE means the thread had no alternate stack; otherwise the old one is kept for the
    // destructor to put back.
    if (installed_ && !(previous.ss_flags & SS_DISABLE)) {
        previous_base_ = previous.ss_sp;
        previous_size_ = previous.ss_size;
    }
}

CrashStack::~CrashStack() {
    if (installed_) {
        stack_t restored{};
        if (previous_base_) {
            restored.ss_sp = previous_base_;
            restored.ss_size = previous_size_;
        } else {
            restored.ss_flags = SS_DISABLE;
        }
        ::sigaltstack(&restored, nullptr);
    }
    // Given back only after sigaltstack has let go of it, since another thread may take it at
    // once.
    if (memory_) return_stack(memory_);
}

}  // namespace platform
