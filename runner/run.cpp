#include "runner/run.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/capture.h"
#include "runner/execute.h"
#include "runner/failure.h"
#include "runner/select.h"
#include "runner/shuffle.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto long_running_limit = std::chrono::seconds(60);
constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

// Completed records travel from the case threads to the main thread.
class CompletionQueue {
public:
    // Notifies under the lock: once the pusher lets go of the mutex it never
    // touches the queue again, so the main thread may destroy the queue as
    // soon as it has taken the last record.
    void push(std::size_t id, CompletedCase result) {
        std::lock_guard lock(mutex_);
        items_.emplace_back(id, std::move(result));
        ready_.notify_one();
    }

    // Waits for the next record until `deadline` (if any).
    std::optional<std::pair<std::size_t, CompletedCase>> pop(std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        auto has_item = [&] { return !items_.empty(); };
        if (deadline) {
            if (!ready_.wait_until(lock, *deadline, has_item)) return std::nullopt;
        } else {
            ready_.wait(lock, has_item);
        }
        auto item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::size_t, CompletedCase>> items_;
};

struct CaseThreadStart {
    const TestCase* desc;
    ExecuteConfig config;
    std::size_t id;
    CompletionQueue* queue;
};

// Case threads are detached: the record they push is their last word, and
// the main thread waits for every record it is owed (see Outstanding).
void* case_thread_main(void* arg) {
    std::unique_ptr<CaseThreadStart> start(static_cast<CaseThreadStart*>(arg));
    std::string name(start->desc->name);
    // The OS keeps 15 bytes of a thread name; reports use the full name.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    set_thread_display_name(std::move(name));
    CompletedCase result = execute_case(*start->desc, start->config);
    CompletionQueue* queue = start->queue;
    std::size_t id = start->id;
    start.reset();
    queue->push(id, std::move(result));
    return nullptr;
}

std::size_t stack_size(const SettingGetter& settings) {
    std::size_t size = default_stack_size;
    if (auto text = settings(setting::min_stack)) {
        auto parsed = parse_unsigned(*text);
        if (auto* bytes = std::get_if<std::uint64_t>(&parsed)) size = static_cast<std::size_t>(*bytes);
    }
    return std::max<std::size_t>(size, PTHREAD_STACK_MIN);
}

// Starts a detached thread for the case; false when a thread limit was reached.
bool spawn_case_thread(std::unique_ptr<CaseThreadStart>& start, std::size_t stack) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, stack);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = ::pthread_create(&thread, &attr, case_thread_main, start.get());
    ::pthread_attr_destroy(&attr);
    if (error == 0) {
        start.release();
        return true;
    }
    if (error == EAGAIN) return false;
    throw RunStop("failed to spawn thread to run test: " + os_error_text(error));
}

// Counts the records still owed by started cases and, when it goes out of
// scope, waits for them, so that no case outlives the capture machinery or
// the queue (cases abandoned by fail fast, or an output error mid-run). An
// abandoned case still finishes, so its temporary files are removed.
struct Outstanding {
    CompletionQueue& queue;
    std::size_t owed = 0;
    ~Outstanding() {
        for (; owed > 0; --owed) queue.pop(std::nullopt);
    }
};

std::terminate_handler previous_terminate = nullptr;

// A failure that cannot unwind ends the process: show the case's captured
// output first, so that it and the message that follows are visible.
void terminate_with_captured_output() {
    if (std::string* captured = capture::buffer()) {
        capture::set_buffer(nullptr);
        write_all(STDOUT_FILENO, *captured);
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

struct TerminateHook {
    TerminateHook() { previous_terminate = std::set_terminate(terminate_with_captured_output); }
    ~TerminateHook() { std::set_terminate(previous_terminate); }
};

std::unique_ptr<Reporter> make_reporter(Format format, Output& out, const ReporterConfig& config) {
    switch (format) {
    case Format::pretty: return make_pretty_reporter(out, config);
    case Format::terse: return make_terse_reporter(out, config);
    case Format::json: return make_json_reporter(out, config);
    case Format::junit: return make_junit_reporter(out, config);
    }
    return make_pretty_reporter(out, config);
}

void log_result(LogFile& log, const CompletedCase& r) {
    std::string status;
    switch (r.outcome.kind) {
    case Outcome::Kind::pass: status = "ok"; break;
    case Outcome::Kind::fail: status = "failed"; break;
    case Outcome::Kind::fail_with_message: status = "failed: " + r.outcome.message; break;
    case Outcome::Kind::time_limit_fail: status = "failed (time limit exceeded)"; break;
    case Outcome::Kind::ignored:
        status = r.desc->ignore_message ? "ignored: " + std::string(*r.desc->ignore_message) : "ignored";
        break;
    case Outcome::Kind::bench: status = r.outcome.message; break;
    }
    log.write(status + " " + std::string(r.desc->name) + (r.elapsed ? elapsed_suffix(*r.elapsed) : "") + "\n");
}

std::optional<std::uint64_t> shuffle_seed(const RunOptions& options) {
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) throw RunStop("Failed to get system time");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

}  // namespace

std::size_t thread_count(const RunOptions& options, const SettingGetter& settings) {
    if (options.test_threads) return *options.test_threads;
    if (auto text = settings(setting::test_threads)) {
        auto parsed = parse_unsigned(*text);
        auto* value = std::get_if<std::uint64_t>(&parsed);
        if (!value || *value == 0)
            throw RunStop(std::string(setting::test_threads) + " is `" + *text + "`, should be a positive integer.");
        return static_cast<std::size_t>(*value);
    }
    unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

void list_cases(const RunOptions& options, std::span<const TestCase> table, Output& out) {
    std::optional<LogFile> log;
    if (options.logfile) log.emplace(*options.logfile);
    Format format = options.format == Format::junit ? Format::pretty : options.format;
    auto reporter = make_reporter(format, out, ReporterConfig{});
    Selection selection = select_cases(options, table);
    DiscoveryCounts counts;
    reporter->discovery_start();
    for (const TestCase& desc : selection.cases) {
        ++counts.tests;
        if (desc.ignore) ++counts.ignored;
        reporter->case_discovered(desc, "test");
        if (log) log->write("test " + std::string(desc.name) + "\n");
    }
    reporter->discovery_finish(counts);
}

bool run_cases(const RunOptions& options, std::span<const TestCase> table, const SettingGetter& settings, Output& out) {
    const auto run_start = Clock::now();
    const std::size_t threads = thread_count(options, settings);
    const bool concurrent = threads > 1;
    const std::size_t stack = stack_size(settings);

    std::optional<LogFile> log;
    if (options.logfile) log.emplace(*options.logfile);

    Selection selection = select_cases(options, table);
    Tallies tallies;
    tallies.total = selection.cases.size();
    tallies.filtered_out = selection.filtered_out;
    tallies.keep_successes = options.show_output;
    const std::optional<std::uint64_t> seed = shuffle_seed(options);
    if (seed) shuffle_cases(selection.cases, *seed);

    ReporterConfig config{out.color(), concurrent, options.show_output, options.time};
    auto reporter = make_reporter(options.format, out, config);

    const ExecuteConfig execute{!options.no_capture, options.time};
    std::optional<capture::StreamRedirect> redirect;
    std::optional<TerminateHook> terminate_hook;
    if (execute.capture) {
        redirect.emplace();
        terminate_hook.emplace();
    }

    CompletionQueue queue;
    Outstanding outstanding{queue};  // declared after the redirect: drained before it is removed
    // Cases in flight by index, with the deadline of their long-running
    // warning (cleared once warned).
    std::map<std::size_t, std::optional<Clock::time_point>> running;

    auto start_case = [&](std::size_t id) {
        const TestCase& desc = selection.cases[id];
        ++outstanding.owed;
        if (desc.ignore || !options.run_tests) {
            queue.push(id, CompletedCase{&desc, {Outcome::Kind::ignored, {}}, std::nullopt, {}});
            return;
        }
        auto start = std::make_unique<CaseThreadStart>(CaseThreadStart{&desc, execute, id, &queue});
        if (!spawn_case_thread(start, stack)) queue.push(id, execute_case(desc, execute));  // at the thread limit: run here
    };

    reporter->run_start(selection.cases.size(), seed);
    std::size_t next = 0;
    while (next < selection.cases.size() || !running.empty()) {
        while (running.size() < threads && next < selection.cases.size()) {
            std::size_t id = next++;
            reporter->case_start(selection.cases[id]);
            running[id] = Clock::now() + long_running_limit;
            start_case(id);
        }

        std::optional<Clock::time_point> earliest;
        if (concurrent)
            for (auto& [id, deadline] : running)
                if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
        auto item = queue.pop(earliest);
        if (concurrent) {
            auto now = Clock::now();
            for (auto& [id, deadline] : running) {
                if (deadline && *deadline <= now && (!item || item->first != id)) {
                    reporter->case_timeout(selection.cases[id]);
                    deadline.reset();
                }
            }
        }
        if (!item) continue;

        auto& [id, result] = *item;
        --outstanding.owed;
        running.erase(id);
        reporter->case_result(result, tallies);
        if (log) log_result(*log, result);
        tallies.record(result);
        if (options.fail_fast && result.outcome.is_failure()) break;  // in-flight cases are abandoned
    }

    tallies.elapsed = Clock::now() - run_start;
    return reporter->run_finish(tallies);
}

}  // namespace runner
