// Interrupt requests and crashes, per platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Something from outside the run's own code that ends it.
struct Notice {
    enum class Kind { interrupt, crash };
    Kind kind = Kind::interrupt;
    // The signal. On Windows a crash by an exception carries the exception
    // code instead (0xC0000005 for an access violation).
    unsigned code = 0;
    // A crash: what `Handlers::on_crash_thread` returned on the crashed
    // thread (the case it ran), null outside a case.
    const void* crashed = nullptr;
};

// "signal 2 (SIGINT)", "signal 11 (SIGSEGV)", "exception 0xC0000005
// (access violation)".
std::string describe(const Notice& notice);

// describe(), for a signal handler: written straight to `fd`.
// Async-signal-safe.
void write_description(int fd, const Notice& notice) noexcept;

// Waits about a millisecond. Async-signal-safe.
void pause_a_millisecond() noexcept;

// The status that tells a shell which interrupt ended the process: 128 + N.
int interrupt_status(const Notice& notice) noexcept;

// Ends the process as the crash would have without the runner: by the
// signal's default action (a core dump where the system makes one), or on
// Windows with the exception code as the exit status.
[[noreturn]] void die_of(const Notice& notice) noexcept;

// While it lives, interrupt requests and crashes go to `Handlers::on_notice`
// on a thread of the watch's own instead of ending the process.
//   Interrupts: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
//   SIGXCPU, SIGVTALRM, SIGPROF, and a crash signal that another process
//   sends (Windows: Ctrl-C, Ctrl-Break, closing the console). A second
//   request ends the process at once by its default action, with the
//   programs it launched (spawn.h): another signal, or the same one a second
//   or more after the first. The same signal again within the second (a
//   supervisor that signals the process and then its process group) is the
//   same request.
//   Crashes: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS
//   raised by a fault or by this process (Windows: an unhandled exception,
//   abort). The crashed thread calls `on_crash_thread`, hands the notice
//   over and waits; if the process has not ended within
//   `crash_grace_seconds`, or the crash is on the watch's own thread, or on
//   the thread that created the watch outside a case (`on_crash_thread`
//   returned null there), the process dies of the crash at once.
// A process forked from this one by code under test is left to the
// default actions. Files named by `remove_on_abrupt_end` are removed when
// the process dies at once. The handlers installed before are restored when
// the watch ends, and are chained to when the process dies of a crash;
// a notice that came before and that nobody served yet is handed to
// `on_notice` then, on the thread that serves (the creator: the one that
// ends the watch).
class EndingWatch {
public:
    // Which thread hands the notices to `on_notice`: one of the watch's own,
    // or the thread that creates the watch, while it waits in `serve` or
    // `wait` (a process whose own thread mostly waits while its cases run
    // on others; it saves a thread, whose start and end cost more than
    // running an empty case). Windows always watches on a thread of its own.
    enum class Server { own_thread, creator };

    struct Handlers {
        // On the watch's thread, once per notice.
        void (*on_notice)(const Notice& notice);
        // On the crashed thread, in signal-handler context: only
        // async-signal-safe calls. Writes the evidence; returns what
        // `Notice::crashed` carries.
        const void* (*on_crash_thread)(const Notice& notice) noexcept;
    };
    static constexpr unsigned crash_grace_seconds = 5;

    explicit EndingWatch(Handlers handlers, Server server = Server::own_thread);
    ~EndingWatch();
    EndingWatch(const EndingWatch&) = delete;
    EndingWatch& operator=(const EndingWatch&) = delete;

    // Why the watch could not start (no thread to be had); the signals then
    // keep their default actions. Empty when it runs.
    const std::optional<std::string>& start_error() const { return start_error_; }

    // Returns once every notice that came before the call has been handed
    // to `on_notice` (waiting at most `pending_wait_ms`), so that an
    // ending that decides now misses none of them. On the watch's own
    // thread, at once.
    void deliver_pending() const;
    static constexpr int pending_wait_ms = 1000;

    // On the creating thread of a watch served by it: hands every notice to
    // `on_notice` there until `stop_serving` is called; at once without a
    // watch (start_error). A crash on the serving thread dies at once, as
    // on the watch's own thread. With its own thread, only waits for
    // `stop_serving`.
    void serve();
    // From another thread, once: `serve` returns after the notices that
    // came before.
    void stop_serving() noexcept;

    using Clock = std::chrono::steady_clock;

    // On the creating thread: sleeps until `wake` is called or `until`
    // passes. While its creator serves the watch, it hands the notices that
    // came before and that come meanwhile to `on_notice` here, and returns
    // after one. May return early; the caller looks again at what it waits
    // for. Without a watch (start_error), only sleeps.
    void wait(std::optional<Clock::time_point> until);
    // From any thread, but not from a signal handler (without the pipe it
    // takes a lock): the creator's `wait` returns, or, when it does not
    // wait, its next one.
    void wake() noexcept;

    // On the creating thread of a watch that it serves, before work that
    // cannot stop to serve (code under test on this thread): a thread of the
    // watch's own serves from now on, for the rest of the watch, so that a
    // notice reaches `on_notice` while the creator is busy. Returns why no
    // thread could be had: until `idle`, a notice then ends the process at
    // once, an interrupt as a second request does, a crash as it would
    // without the runner. Nothing for a watch with a thread of its own.
    std::optional<std::string> busy();
    void idle() noexcept;

    struct Impl;  // shared with the signal handlers

private:
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> start_error_;
};

// On the thread that serves the active watch, in a blocking call that a
// signal interrupted (the open of a FIFO that nobody reads): hands the
// notices that came to `on_notice` now, since the thread would serve
// nothing until the call returns. Nothing on other threads, or where a
// thread of the watch's own serves it. Not in a signal handler.
void serve_pending_notices();

// Files that an abrupt end of the process removes (temporary report files).
// Paths longer than the system's limit are not kept. Room for them is made
// beforehand, as many as will be kept at once, by `reserve_abrupt_end_files`
// (not in a signal handler); each returns a slot for `keep_after_abrupt_end`,
// or -1 when there is no room or the path is too long.
void reserve_abrupt_end_files(std::size_t count);
int remove_on_abrupt_end(const std::string& path) noexcept;
void keep_after_abrupt_end(int slot) noexcept;
// Removes them now (async-signal-safe).
void remove_abrupt_end_files() noexcept;

// Puts back the watch's handlers of every signal it handles where code under
// test gave one another action (its default, say), and the write signals'
// catching (catch_write_signals). Call it after each case: at once, or
// when the handlers were put back a moment ago, from the watch's thread at
// most a few milliseconds later. Nothing without a watch.
void restore_ending_handlers() noexcept;

// A write to a pipe whose reader went away, or past the file-size limit
// (ulimit -f), gives an error (EPIPE, EFBIG) instead of ending the process.
// The signals are caught by a handler that does nothing, not ignored: an
// ignored signal stays ignored across exec, in every program that the
// process launches, and a pipeline there would never end. The write signal
// `left_to_default` (SIGPIPE, SIGXFSZ) keeps its default action.
void catch_write_signals(int left_to_default = 0) noexcept;

// "SIGSEGV" and so on; "signal" for others. Async-signal-safe.
const char* signal_name(int signal) noexcept;

// An alternate stack on which the calling thread's crash report can run even
// after a stack overflow, for as long as it lives; then the thread's earlier
// alternate stack, if it had one, is back in place.
class CrashStack {
public:
    CrashStack();
    ~CrashStack();
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

private:
    void* memory_ = nullptr;
    bool installed_ = false;
    void* previous_base_ = nullptr;  // the alternate stack this one replaced, if any
    std::size_t previous_size_ = 0;
};

}  // namespace platform
