#include "runner/run.h"

#include <chrono>
#include <optional>
#include <thread>

#include "runner/capture.h"
#include "runner/case_context.h"
#include "runner/platform/file.h"
#include "runner/report_console.h"
#include "runner/report_files.h"
#include "runner/scheduler.h"
#include "runner/select.h"
#include "runner/shuffle.h"
#include "runner/shutdown.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

std::size_t stack_size(const SettingGetter& settings) {
    if (auto text = settings(setting::min_stack)) {
        auto parsed = parse_unsigned(*text);
        if (auto* bytes = std::get_if<std::uint64_t>(&parsed)) return static_cast<std::size_t>(*bytes);
    }
    return default_stack_size;
}

bool backtrace_setting(const SettingGetter& settings) {
    auto value = settings(setting::backtrace);
    return value && *value != "0";
}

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

// The interrupted cases are reported as failures, so that every started case
// has a result and a machine-readable report stays complete.
CompletedCase interrupted_record(const TestCase& desc, const shutdown::Interruption& why) {
    return CompletedCase{&desc, {Outcome::Kind::fail_with_message, "the run ended before this test finished: " + why.reason},
                         std::nullopt, {}};
}

// Tells the build system that asked for shards that this runner honours them.
void touch_shard_status_file(const std::string& path) {
    int error = 0;
    int fd = platform::open_for_writing(path, error);
    if (fd < 0)
        throw RunStop("error: cannot create the shard status file " + path + " (" +
                      std::string(setting::convention::shard_status_file) + "): " + platform::os_error_text(error));
    platform::close_fd(fd);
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
    auto reporter = flushing_reporter(make_reporter(format, out, ReporterConfig{}), out);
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

int run_cases(const RunOptions& options, const RunLimits& limits, std::span<const TestCase> table,
              const SettingGetter& settings, Output& out) {
    const auto run_start = Clock::now();
    const std::size_t threads = thread_count(options, settings);
    const bool concurrent = threads > 1;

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
    ReportFiles files(settings, config);
    auto reporter = make_tee_reporter(flushing_reporter(make_reporter(options.format, out, config), out), files.reporters());
    if (options.shard_status_file && !options.shard_status_file->empty()) touch_shard_status_file(*options.shard_status_file);

    capture::install();
    capture::set_stray_output_to_stderr(options.format == Format::json || options.format == Format::junit);
    show_captured_output_on_terminate();

    SchedulerConfig machinery{threads,
                              stack_size(settings),
                              ExecuteConfig{!options.no_capture, options.time, backtrace_setting(settings),
                                            options.show_output},
                              options.run_tests,
                              options.fail_fast,
                              std::nullopt};
    if (concurrent) machinery.long_running_limit = limits.long_running;
    Scheduler scheduler(std::move(selection.cases), machinery);
    const std::vector<TestCase>& cases = scheduler.cases();
    shutdown::Listener interruptions([&scheduler](shutdown::Interruption why) { scheduler.interrupt(std::move(why)); });

    auto report = [&](const CompletedCase& record) {
        reporter->case_result(record, tallies);
        if (log) log_result(*log, record);
        tallies.record(record);
    };

    int status = 0;
    reporter->run_start(cases.size(), seed);
    for (;;) {
        while (auto index = scheduler.claim_next()) {
            reporter->case_start(cases[*index]);
            scheduler.start(*index);
        }
        if (scheduler.in_flight_count() == 0) break;

        Scheduler::Event event = scheduler.next();
        if (auto* started = std::get_if<Scheduler::Started>(&event)) {
            reporter->case_start(cases[started->index]);
        } else if (auto* passed = std::get_if<Scheduler::DeadlinePassed>(&event)) {
            reporter->case_timeout(cases[passed->index], limits.long_running);
        } else if (auto* done = std::get_if<Scheduler::Completed>(&event)) {
            report(done->record);
            if (options.fail_fast && done->record.outcome.is_failure()) {
                scheduler.stop();  // cases in flight are abandoned
                break;
            }
        } else {
            const shutdown::Interruption why = std::get<Scheduler::Interrupted>(event).why;
            scheduler.stop();
            // What arrived before the interruption is reported as it is.
            while (auto earlier = scheduler.poll()) {
                if (auto* started = std::get_if<Scheduler::Started>(&*earlier)) reporter->case_start(cases[started->index]);
                else report(std::get<Scheduler::Completed>(*earlier).record);
            }
            // What the running cases launched and created goes next, so that
            // nothing is left behind even if the report cannot be written.
            shutdown::run_cleanups();
            std::string names;
            for (std::size_t index : scheduler.in_flight()) {
                names += (names.empty() ? "" : ", ") + std::string(cases[index].name);
                report(interrupted_record(cases[index], why));
            }
            write_all(platform::stderr_fd, "\nerror: " + why.reason + (names.empty() ? "" : "; tests in flight: " + names) +
                                               "\n");
            status = why.status;
            break;
        }
    }

    tallies.elapsed = Clock::now() - run_start;
    bool success;
    try {
        success = reporter->run_finish(tallies);
    } catch (const OutputError&) {
        files.commit();  // complete, even though the console is not
        throw;
    }
    files.commit();
    if (status != 0) return status;
    return success ? 0 : 101;
}

}  // namespace runner
