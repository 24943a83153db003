#include "runner/shutdown.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "runner/case_context.h"
#include "runner/cleanup.h"
#include "runner/report/status_line.h"
#include "platform/backtrace.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/run_guard.h"
#include "platform/signals.h"
#include "platform/thread.h"

namespace runner::shutdown {

namespace {

using namespace std::chrono_literals;

enum class Phase { idle, setting_up, running, reporting, ending };

// Everything here outlives exit: a case thread may still touch it while the
// process's exit handlers run.
struct State {
    std::mutex mutex;
    Phase phase = Phase::idle;
    std::atomic<RunScope::Role> role{RunScope::Role::run};
    std::thread::id run_thread;
    std::function<void(Interruption)> listener;
    std::function<void(Interruption)> take_over;
    bool listener_called = false;
    std::optional<Interruption> kept;  // arrived while the reports were written
    int ending_status = 0;
    std::optional<std::string> remove_when_ended;

    // The run's own thread runs a case: the loan's id; and whether an ending
    // was taken over from it meanwhile.
    std::optional<std::uint64_t> loan;
    std::uint64_t loans = 0;
    bool taken_over = false;

    // Counted without a lock on every case; the lock is taken only when the
    // count falls to zero, for a finish that may be waiting.
    std::atomic<std::size_t> live_case_threads{0};
    std::mutex threads_mutex;
    bool finish_waiting = false;

    // The watch of the run scope that lives, for wake_run_thread from case
    // threads that may outlive it.
    std::mutex watch_mutex;
    platform::EndingWatch* watch = nullptr;
    // Said once per process: no thread could be had to serve the watch.
    std::atomic<bool> warned_unwatched{false};
};

State& state() {
    static State* s = new State;  // never destroyed
    return *s;
}

void flush_streams() noexcept {
    try {
        std::cout.flush();
        std::cerr.flush();
    } catch (...) {
    }
}

// Threads that crash at the same moment write their reports one after the
// other, not into each other, and the process ends once every report that
// was begun is written. A signal handler may take nothing but a lock-free
// atomic, so a thread waits for its turn a millisecond at a time, and for no
// longer than the crash's grace (the holder may be stuck on a full pipe). A
// thread that crashes again while it writes its report (its handler
// faulted) holds the turn already and goes on.
std::atomic<std::uint64_t> crash_report_holder{0};
std::atomic<unsigned> crash_reports_to_come{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);
constexpr unsigned crash_report_wait_ms = platform::EndingWatch::crash_grace_seconds * 1000;

class CrashReportTurn {
public:
    CrashReportTurn() noexcept : self_(platform::current_thread_id()) {
        for (unsigned waited = 0;; ++waited) {
            std::uint64_t holder = 0;
            if (crash_report_holder.compare_exchange_strong(holder, self_)) {
                held_ = true;
                return;
            }
            if (holder == self_ || waited >= crash_report_wait_ms) return;
            platform::pause_a_millisecond();
        }
    }
    ~CrashReportTurn() {
        if (held_) crash_report_holder.store(0);
    }
    CrashReportTurn(const CrashReportTurn&) = delete;
    CrashReportTurn& operator=(const CrashReportTurn&) = delete;

private:
    const std::uint64_t self_;
    bool held_ = false;
};

// Dies of the crash once the reports that crashed threads began are
// written; none starts after them.
[[noreturn]] void die_of_crash(const platform::Notice& crash) noexcept {
    for (unsigned waited = 0; crash_reports_to_come.load() > 0 && waited < crash_report_wait_ms; ++waited)
        platform::pause_a_millisecond();
    const CrashReportTurn last_word;
    platform::die_of(crash);
}

[[noreturn]] void block_for_ever() {
    for (;;) std::this_thread::sleep_for(1h);
}

// The run cannot report any more (it is being set up, or its reports are
// complete): the clean-up runs and the process ends now.
[[noreturn]] void end_at_once(int status, const std::optional<platform::Notice>& crash, bool with_group = false) {
    platform::remove_abrupt_end_files();
    run_registered_cleanups();
    flush_streams();
    if (with_group) platform::end_own_process_group();
    platform::hand_verdict();
    if (crash) die_of_crash(*crash);
    platform::end_process(status);
}

std::string culprit_name(const CaseContext* context) {
    return context ? "test '" + std::string(context->name) + "'" : std::string("a thread outside any test");
}

Interruption interruption_of(const platform::Notice& notice) {
    Interruption why;
    if (notice.kind == platform::Notice::Kind::interrupt) {
        why.kind = Interruption::Kind::signal;
        why.status = platform::interrupt_status(notice);
        why.reason = "interrupted by " + platform::describe(notice);
        return why;
    }
    // The crashed thread waits in its signal handler, so what it captured
    // holds still while it is read here.
    const auto* context = static_cast<const CaseContext*>(notice.crashed);
    why.kind = Interruption::Kind::crash;
    why.crash = notice;
    why.reason = (context ? culprit_name(context) + " crashed: " : std::string("the test program crashed outside any test: ")) +
                 platform::describe(notice);
    if (context) {
        why.culprit = std::string(context->name);
        why.verdict = "the test crashed: " + platform::describe(notice);
        if (context->capture)
            context->capture->for_each_piece([&](std::string_view piece) { why.culprit_output += piece; });
    }
    return why;
}

// Hands an interruption to the run, from a thread that is not the run's,
// or from the run's own thread while it runs a case. Returns when the run
// will end by itself; ends the process when the run is past reporting or
// not yet running, or carries out the ending here when the run's thread is
// lent to a case. With `for_loan`, only while that loan lasts.
void hand_over(Interruption why, std::optional<std::uint64_t> for_loan = std::nullopt) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (for_loan && s.loan != for_loan) return;
    // The lent thread's case ended the thread while another thread carries
    // out the ending it took over: that one ends the process, and an ending
    // of this thread's would cut it off wherever it stands.
    if (why.kind == Interruption::Kind::thread_exit && s.taken_over) {
        lock.unlock();
        block_for_ever();
    }
    if (s.role == RunScope::Role::isolated_case) {
        // The run that started the process judges how it ended: by the
        // signal, as it would have ended without the runner (a case that
        // expects to be killed by SIGTERM is, and one that expects an exit
        // with 143 is not), once the clean-ups ran.
        std::optional<platform::Notice> ending = why.crash;
        if (why.kind == Interruption::Kind::signal)
            ending = platform::Notice{platform::Notice::Kind::interrupt, static_cast<unsigned>(why.status - 128), nullptr};
        // A run that is gone (killed outright) ends nothing of the case's
        // any more: what the case launched into its process's group ends
        // with the process.
        end_at_once(why.status, ending, platform::parent_has_ended());
    }
    switch (s.phase) {
    case Phase::idle:
        return;
    case Phase::setting_up:
        lock.unlock();
        print_error("error: " + why.reason);
        end_at_once(why.status, why.crash);
    case Phase::running:
        if (!s.listener_called) {
            s.listener_called = true;
            if (s.loan) {
                // Nobody else can report: the run's thread stays in its case
                // (the loan parks it there for good), and the ending runs
                // here.
                s.taken_over = true;
                const int status = why.status;
                const std::optional<platform::Notice> crash = why.crash;
                std::function<void(Interruption)> take_over = s.take_over;
                lock.unlock();
                take_over(std::move(why));
                end_at_once(status, crash);
            }
            s.listener(std::move(why));
            return;
        }
        [[fallthrough]];
    case Phase::reporting:
        // The first one is the one the status tells; a crash still decides
        // how the process ends.
        if (!s.kept) s.kept = std::move(why);
        else if (why.crash && !s.kept->crash) s.kept->crash = why.crash;
        return;
    case Phase::ending: {
        const int status = why.kind == Interruption::Kind::signal ? why.status : s.ending_status;
        lock.unlock();
        end_at_once(status, why.crash);
    }
    }
}

void on_notice(const platform::Notice& notice) { hand_over(interruption_of(notice)); }

void warn_unwatched(const std::string& error) {
    if (state().warned_unwatched.exchange(true)) return;
    print_error("warning: interrupts and crashes end the run at once: cannot watch for them (" + error + ")");
}

platform::EndingWatch* live_watch() {
    State& s = state();
    std::lock_guard lock(s.watch_mutex);
    return s.watch;
}

// The report of a crash on standard error: the case's output, the error
// line, the backtrace when asked for; in its turn.
void write_crash_report(const platform::Notice& notice, const CaseContext* context) noexcept {
    auto put = [](std::string_view text) { platform::write_all(platform::stderr_fd, text); };
    const CrashReportTurn turn;
    erase_status_line_for_crash_report();
    if (context) write_captured_block(platform::stderr_fd, *context);
    put("\nerror: ");
    if (context) {
        put("test '");
        put(context->name);
        put("' crashed: ");
    } else {
        put("the test program crashed outside any test: ");
    }
    platform::write_description(platform::stderr_fd, notice);
    put("\n");
    // Walked here, where the crashed stack still is; frames as module and
    // offset, since naming functions takes more than a signal handler may do.
    if (context && context->backtrace) platform::write_backtrace(platform::stderr_fd);
}

// In the crashed thread's signal handler: only async-signal-safe calls. The
// report is written before the hand-over, so that it is there even if the
// ending never comes.
const void* on_crash_thread(const platform::Notice& notice) noexcept {
    const CaseContext* context = current_case();
    if (state().role == RunScope::Role::isolated_case) return context;  // the run that started it reports
    ++crash_reports_to_come;
    write_crash_report(notice, context);
    --crash_reports_to_come;
    return context;
}

// An exit from inside a run would end the process with the case's status,
// 0 included, whatever the report said so far, and tear down what the run
// still uses.
void exit_hook() {
    if (platform::in_forked_child()) return;  // not the runner: an ordinary exit
    State& s = state();
    if (s.role == RunScope::Role::isolated_case) {
        run_registered_cleanups();
        return;
    }
    std::unique_lock lock(s.mutex);
    const CaseContext* context = current_case();
    Interruption why;
    switch (s.phase) {
    case Phase::idle:
    case Phase::setting_up:
        return;
    case Phase::running:
        if (std::this_thread::get_id() == s.run_thread && !s.loan) {
            // The run's thread outside any case: nobody is left to report.
            lock.unlock();
            print_error("error: " + culprit_name(context) + " called exit during the run");
            end_at_once(101, std::nullopt);
        }
        why.kind = Interruption::Kind::exit;
        why.reason = culprit_name(context) + " called exit during the run";
        if (context) {
            why.culprit = std::string(context->name);
            why.verdict = "the test called exit during the run";
            if (context->capture) why.culprit_output = context->capture->take();
        }
        lock.unlock();
        // Carried out here when the run's thread is lent to a case.
        hand_over(std::move(why));
        block_for_ever();  // the run's thread reports and ends the process
    case Phase::reporting:
        why.kind = Interruption::Kind::exit;
        why.reason = culprit_name(context) + " called exit during the run";
        if (!s.kept) s.kept = std::move(why);
        lock.unlock();
        block_for_ever();
    case Phase::ending: {
        const int status = s.ending_status;
        lock.unlock();
        end_at_once(status, std::nullopt);
    }
    }
}

}  // namespace

RunScope::RunScope(Role role) {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::on_exit_request(exit_hook);
        platform::on_fork_child(forget_captures_in_forked_child);
    });
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.phase = Phase::setting_up;
        s.role = role;
        s.run_thread = std::this_thread::get_id();
        s.listener = nullptr;
        s.take_over = nullptr;
        s.listener_called = false;
        s.kept.reset();
        s.remove_when_ended.reset();
        s.loan.reset();
        s.taken_over = false;
    }
    // Served by the thread that creates the scope, as it waits; a thread of
    // its own only when asked (watch_on_a_thread, RunThreadLoan).
    watch_ = std::make_unique<platform::EndingWatch>(platform::EndingWatch::Handlers{on_notice, on_crash_thread},
                                                     platform::EndingWatch::Server::creator);
    std::lock_guard lock(s.watch_mutex);
    s.watch = watch_.get();
}

void RunScope::watch_on_a_thread() {
    if (auto error = watch_->busy()) warn_unwatched(*error);
    watch_->idle();  // the run's thread serves while it waits, even so
}

void RunScope::wait(std::optional<std::chrono::steady_clock::time_point> until) { watch_->wait(until); }

void RunScope::serve_until_case_ended() { watch_->serve(); }

void RunScope::case_ended() noexcept { watch_->stop_serving(); }

RunScope::~RunScope() {
    State& s = state();
    {
        // A run that finished stays ending while its watch closes: an
        // interrupt that came just before still ends the process with its
        // status, instead of being dropped with the watch. Any other run
        // has nobody left to listen.
        std::lock_guard lock(s.mutex);
        if (s.phase != Phase::ending) s.phase = Phase::idle;
        s.listener = nullptr;
        s.take_over = nullptr;
    }
    {
        std::lock_guard lock(s.watch_mutex);
        s.watch = nullptr;
    }
    watch_.reset();
    std::lock_guard lock(s.mutex);
    s.phase = Phase::idle;
}

const std::optional<std::string>& RunScope::watch_error() const { return watch_->start_error(); }

void RunScope::remove_when_ended(std::string path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.remove_when_ended = std::move(path);
}

void RunScope::listen(std::function<void(Interruption)> listener, std::function<void(Interruption)> take_over) {
    // What came while the run was set up, on a thread that served nothing
    // meanwhile, ends the process as it would have then.
    watch_->deliver_pending();
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.listener = std::move(listener);
    s.take_over = std::move(take_over);
    s.phase = Phase::running;
}

void RunScope::reporting() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.phase = Phase::reporting;
    s.listener = nullptr;
    s.take_over = nullptr;
}

int RunScope::finish(Ending ending) {
    State& s = state();
    // A signal or a crash that came as the reports were completed still
    // decides how the run ends.
    watch_->deliver_pending();
    for (const std::string& line : ending.errors) print_error(line);
    int status = ending.status;
    std::chrono::milliseconds grace = ending.grace;
    std::optional<platform::Notice> crash = ending.crash;
    std::optional<Interruption> kept;
    std::optional<std::string> marker;
    {
        std::lock_guard lock(s.mutex);
        kept.swap(s.kept);
        marker.swap(s.remove_when_ended);
        if (kept) {
            if (kept->kind == Interruption::Kind::signal) status = kept->status;
            else if (status == 0 || ending.status_says_nothing_failed) status = 101;
            if (kept->crash && !crash) crash = kept->crash;
        }
        s.ending_status = status;
        s.phase = Phase::ending;
    }
    if (marker) std::remove(marker->c_str());
    if (kept) {
        print_error("error: " + kept->reason);
        grace = 0ms;
    }
    if (crash) grace = 0ms;
    // Waited for here, serving the watch: an interruption now ends the
    // process at once.
    bool threads_ended = false;
    for (const auto until = std::chrono::steady_clock::now() + grace;;) {
        {
            std::lock_guard lock(s.threads_mutex);
            threads_ended = s.live_case_threads.load() == 0;
            s.finish_waiting = !threads_ended;
        }
        if (threads_ended || std::chrono::steady_clock::now() >= until) break;
        watch_->wait(until);
    }
    {
        std::lock_guard lock(s.threads_mutex);
        s.finish_waiting = false;
    }
    // A run that completed with every case thread ended leaves nothing of
    // its cases registered: what is left belongs to the caller, who may run
    // again, apart from what the run shared between its cases.
    if (kept || crash || !threads_ended) run_registered_cleanups();
    else run_every_ending_cleanups();
    // What came while the clean-ups ran, on a thread that served nothing
    // meanwhile.
    watch_->deliver_pending();
    flush_streams();
    // From here on the process ends as the run decided, whatever comes.
    platform::hand_verdict();
    if (crash) die_of_crash(*crash);
    if (!threads_ended) platform::end_process(status);
    return status;
}

void end_as_guarded_run_died(int signal) {
    platform::die_of(platform::Notice{platform::Notice::Kind::crash, static_cast<unsigned>(signal), nullptr});
}

void RunScope::end_here(Ending ending) {
    const int status = finish(std::move(ending));
    // What the run left behind: the clean-ups of a case that still holds
    // the run's thread, and the temporary files of reports that could not
    // be completed, whose owner is never destroyed.
    run_registered_cleanups();
    platform::remove_abrupt_end_files();
    flush_streams();
    platform::end_process(status);
}

RunThreadLoan::RunThreadLoan() {
    State& s = state();
    // Busy with code under test, the run's thread serves nothing: a thread
    // of the watch's own does, from now on.
    if (platform::EndingWatch* watch = live_watch())
        if (auto error = watch->busy()) warn_unwatched(*error);
    std::lock_guard lock(s.mutex);
    id_ = ++s.loans;
    s.loan = id_;
}

void RunThreadLoan::stop_if_taken_over() const {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.taken_over) return;
    lock.unlock();
    block_for_ever();  // the ending, on another thread, ends the process
}

RunThreadLoan::~RunThreadLoan() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.taken_over) {
        lock.unlock();
        block_for_ever();  // the ending, on another thread, ends the process
    }
    s.loan.reset();
    lock.unlock();
    if (platform::EndingWatch* watch = live_watch()) watch->idle();
}

void wake_run_thread() noexcept {
    State& s = state();
    std::lock_guard lock(s.watch_mutex);
    if (s.watch) s.watch->wake();
}

void end_run_for_lent_case(std::uint64_t loan, Interruption why) { hand_over(std::move(why), loan); }

void end_run_as_its_thread_ends(Interruption why) {
    const int status = why.status;
    const std::string reason = why.reason;
    hand_over(std::move(why));  // carried out here while the thread is lent
    // Another thread took the ending over first (and ends the process), or
    // there is no run to end.
    State& s = state();
    bool taken_over;
    {
        std::lock_guard lock(s.mutex);
        taken_over = s.taken_over;
    }
    if (taken_over) block_for_ever();
    print_error("error: " + reason);
    end_at_once(status, std::nullopt);
}

void end_unheard_case(int status) { end_at_once(status, std::nullopt); }

void end_forked_child(int status) {
    std::fflush(nullptr);
    platform::end_process(status);
}

Interruption time_limit_reached(std::string_view name, std::chrono::seconds limit) {
    Interruption why;
    why.kind = Interruption::Kind::time_limit;
    why.status = 101;
    why.verdict = "timed out after " + std::to_string(limit.count()) + " s";
    why.reason = "test '" + std::string(name) + "' " + why.verdict;
    why.culprit = std::string(name);
    return why;
}

namespace {

// Standard error's last line was left open by print_unterminated.
std::atomic<bool> stderr_line_open{false};

}  // namespace

void print_error(std::string_view text) {
    std::string line = stderr_line_open.exchange(false) ? "\n" : "";
    line += text;
    line += '\n';
    platform::write_all(platform::stderr_fd, line);
}

void print_unterminated(std::string_view text) {
    platform::write_all(platform::stderr_fd, text);
    stderr_line_open.store(true);
}

void case_thread_started() noexcept { state().live_case_threads.fetch_add(1); }

void case_thread_ended() noexcept {
    State& s = state();
    if (s.live_case_threads.fetch_sub(1) == 1) {
        std::lock_guard lock(s.threads_mutex);
        if (s.finish_waiting) wake_run_thread();
    }
}

}  // namespace runner::shutdown
