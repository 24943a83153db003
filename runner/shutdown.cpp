#include "runner/shutdown.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "runner/case_context.h"
#include "runner/cleanup.h"
#include "platform/file.h"
#include "platform/process.h"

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
    bool listener_called = false;
    std::optional<Interruption> kept;  // arrived while the reports were written
    int ending_status = 0;

    // Counted without a lock on every case; the lock is taken only when the
    // count falls to zero, for a finish that may be waiting.
    std::atomic<std::size_t> live_case_threads{0};
    std::mutex threads_mutex;
    std::condition_variable threads_done;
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

[[noreturn]] void block_for_ever() {
    for (;;) std::this_thread::sleep_for(1h);
}

// The run cannot report any more (it is being set up, or its reports are
// complete): the clean-up runs and the process ends now.
[[noreturn]] void end_at_once(int status, const std::optional<platform::Notice>& crash) {
    platform::remove_abrupt_end_files();
    run_registered_cleanups();
    flush_streams();
    if (crash) platform::die_of(*crash);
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

// Hands an interruption to the run, from a thread that is not the run's.
// Returns when the run will end by itself; ends the process when the run is
// past reporting or not yet running.
void hand_over(Interruption why) {
    State& s = state();
    if (s.role == RunScope::Role::isolated_case) end_at_once(why.status, why.crash);
    std::unique_lock lock(s.mutex);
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

// In the crashed thread's signal handler: only async-signal-safe calls. The
// report is written before the hand-over, so that it is there even if the
// ending never comes.
const void* on_crash_thread(const platform::Notice& notice) noexcept {
    auto put = [](std::string_view text) { platform::write_all(platform::stderr_fd, text); };
    const CaseContext* context = current_case();
    if (state().role == RunScope::Role::isolated_case) return context;  // the run that started it reports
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
        if (std::this_thread::get_id() == s.run_thread) {
            // A case the run's thread ran itself (no thread was to be had):
            // nobody is left to report.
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
        s.listener_called = false;
        s.kept.reset();
    }
    watch_ = std::make_unique<platform::EndingWatch>(platform::EndingWatch::Handlers{on_notice, on_crash_thread});
}

RunScope::~RunScope() {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.phase = Phase::idle;
        s.listener = nullptr;
    }
    watch_.reset();
}

const std::optional<std::string>& RunScope::watch_error() const { return watch_->start_error(); }

void RunScope::listen(std::function<void(Interruption)> listener) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.listener = std::move(listener);
    s.phase = Phase::running;
}

void RunScope::reporting() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.phase = Phase::reporting;
    s.listener = nullptr;
}

int RunScope::finish(int status, std::chrono::milliseconds grace, std::optional<platform::Notice> crash) {
    State& s = state();
    std::optional<Interruption> kept;
    {
        std::lock_guard lock(s.mutex);
        kept.swap(s.kept);
        if (kept) {
            if (kept->kind == Interruption::Kind::signal) status = kept->status;
            else if (status == 0) status = 101;
            if (kept->crash && !crash) crash = kept->crash;
        }
        s.ending_status = status;
        s.phase = Phase::ending;
    }
    if (kept) {
        print_error("error: " + kept->reason);
        grace = 0ms;
    }
    if (crash) grace = 0ms;
    bool threads_ended;
    {
        std::unique_lock lock(s.threads_mutex);
        threads_ended = s.threads_done.wait_for(lock, grace, [&] { return s.live_case_threads.load() == 0; });
    }
    // A run that completed with every case thread ended leaves nothing of
    // its cases registered: what is left belongs to the caller, who may run
    // again, apart from what the run shared between its cases.
    if (kept || crash || !threads_ended) run_registered_cleanups();
    else run_every_ending_cleanups();
    if (crash) {
        flush_streams();
        platform::die_of(*crash);
    }
    if (!threads_ended) {
        flush_streams();
        platform::end_process(status);
    }
    return status;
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
        s.threads_done.notify_all();
    }
}

}  // namespace runner::shutdown
