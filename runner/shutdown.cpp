#include "runner/shutdown.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "runner/case_context.h"
#include "runner/platform/file.h"
#include "runner/platform/process.h"
#include "runner/platform/signals.h"

namespace runner::shutdown {

namespace {

// Registered clean-up. `running` keeps a release waiting until the action it
// would unregister has finished.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> actions;
    bool running = false;
};
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: used by exit hooks
    return *r;
}

// The run in progress.
struct ActiveRun {
    std::function<void(Interruption)> listener;  // empty while nobody listens
    std::thread::id thread;
};
std::mutex active_mutex;
ActiveRun* active = nullptr;
// Set while `finish` waits for case threads: an exit then ends with it.
std::atomic<int> finishing_status{-1};
// Whether the run was interrupted: its cases get no grace period, since
// what they launched is ended and what they held is removed already.
std::atomic<bool> interrupted{false};

// Counted without a lock on every case; the lock is taken only when the
// count falls to zero, for a finish that may be waiting.
std::atomic<std::size_t> live_case_threads{0};
std::mutex threads_mutex;
std::condition_variable threads_done;

void flush_streams() noexcept {
    try {
        std::cout.flush();
        std::cerr.flush();
    } catch (...) {
    }
}

[[noreturn]] void end_now(int status) {
    run_cleanups();
    flush_streams();
    platform::end_process(status);
}

// Async-signal-safe pieces of the crash report.
void put(std::string_view text) noexcept { platform::write_all(platform::stderr_fd, text); }
void put_number(int value) noexcept {
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 16);
    char text[17];
    int len = 0;
    if (value < 0) text[len++] = '-';
    while (n > 0) text[len++] = digits[--n];
    put(std::string_view(text, static_cast<std::size_t>(len)));
}

void report_crash(int signal) noexcept {
    const CaseContext* context = current_case();
    if (context && context->capture && !context->capture->empty()) {
        put("\n---- ");
        put(context->name);
        put(" stdout ----\n");
        context->capture->for_each_piece(put);
        put("\n");
    }
    put("\nerror: ");
    if (context) {
        put("test '");
        put(context->name);
        put("' crashed: ");
    } else {
        put("the test program crashed outside any test: ");
    }
    put("signal ");
    put_number(signal);
    put(" (");
    put(platform::signal_name(signal));
    put(")\n");
}

void on_interrupt_signal(int signal) {
    std::string reason = "interrupted by signal " + std::to_string(signal) + " (" + platform::signal_name(signal) + ")";
    std::lock_guard lock(active_mutex);
    if (!active) return;
    if (!active->listener) {
        put("\nerror: " + reason + "\n");
        end_now(128 + signal);
    }
    interrupted = true;
    active->listener({128 + signal, reason});
}

// An exit from inside a run would end the process with the case's status,
// 0 included, whatever the report said so far.
void exit_hook() {
    auto reason = [] {
        const CaseContext* context = current_case();
        return (context ? "test '" + std::string(context->name) + "'" : std::string("a thread outside any test")) +
               " called exit during the run";
    };
    {
        std::lock_guard lock(active_mutex);
        if (int status = finishing_status.load(); status >= 0) {
            end_now(status);
        } else if (active && active->listener && std::this_thread::get_id() != active->thread) {
            interrupted = true;
            active->listener({101, reason()});
        } else if (active) {
            // Nobody to hand over to, or the run's own thread (a case it ran
            // itself when no thread was to be had).
            put("\nerror: " + reason() + "\n");
            end_now(101);
        } else {
            return;  // no run: an ordinary exit
        }
    }
    // The run's thread reports and ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

Cleanup::Cleanup(std::function<void()> action) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    id_ = r.next_id++;
    r.actions.emplace(id_, std::move(action));
}

Cleanup& Cleanup::operator=(Cleanup&& other) noexcept {
    if (this != &other) {
        release();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void Cleanup::release() noexcept {
    if (id_ == 0) return;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.idle.wait(lock, [&] { return !r.running; });
    r.actions.erase(id_);
    id_ = 0;
}

void run_cleanups() noexcept {
    Registry& r = registry();
    std::map<std::uint64_t, std::function<void()>> actions;
    {
        std::unique_lock lock(r.mutex);
        r.idle.wait(lock, [&] { return !r.running; });
        actions.swap(r.actions);
        r.running = true;
    }
    for (auto& [id, action] : actions) {
        try {
            action();
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(r.mutex);
        r.running = false;
    }
    r.idle.notify_all();
}

RunScope::RunScope() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::on_exit_request(exit_hook);
        platform::on_crash(report_crash);
    });
    {
        std::lock_guard lock(active_mutex);
        active = new ActiveRun{{}, std::this_thread::get_id()};
        finishing_status = -1;
        interrupted = false;
    }
    watch_ = std::make_unique<platform::InterruptWatch>(on_interrupt_signal);
}

RunScope::~RunScope() {
    watch_.reset();
    std::lock_guard lock(active_mutex);
    delete active;
    active = nullptr;
}

Listener::Listener(std::function<void(Interruption)> on_interrupt) {
    std::lock_guard lock(active_mutex);
    if (active) active->listener = std::move(on_interrupt);
}

Listener::~Listener() {
    std::lock_guard lock(active_mutex);
    if (active) active->listener = nullptr;
}

void case_thread_started() noexcept { live_case_threads.fetch_add(1); }

void case_thread_ended() noexcept {
    if (live_case_threads.fetch_sub(1) == 1) {
        std::lock_guard lock(threads_mutex);
        threads_done.notify_all();
    }
}

int finish(int status, std::chrono::milliseconds grace) {
    if (interrupted.exchange(false)) grace = std::chrono::milliseconds(0);
    finishing_status = status;
    bool done;
    {
        std::unique_lock lock(threads_mutex);
        done = threads_done.wait_for(lock, grace, [] { return live_case_threads.load() == 0; });
    }
    if (!done) end_now(status);
    finishing_status = -1;
    return status;
}

}  // namespace runner::shutdown
