#include "runner/process_executor.h"

#include <algorithm>
#include <iostream>

#include "platform/process.h"
#include "platform/spawn.h"
#include "runner/case_record.h"
#include "runner/cleanup.h"
#include "runner/death.h"
#include "runner/isolation.h"
#include "runner/run_seed.h"
#include "runner/select.h"
#include "runner/settings.h"
#include "runner/text.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// Programs that a child started may hold its output open after it ended:
// they get this long, then they are ended with its process group.
constexpr std::chrono::milliseconds linger{500};

std::string over_time_limit_text(std::chrono::seconds limit) {
    return "timed out after " + std::to_string(limit.count()) + " s";
}

// "2 s", "0.5 s".
std::string seconds_text(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    std::string text = fixed_decimal(static_cast<double>(span.count()) / 1000.0, 3);
    while (text.back() == '0') text.pop_back();
    return text + " s";
}

// Fails `record` with `message`, of the failure type `type`.
void fail(CompletedCase& record, std::string message, std::string type) {
    record.outcome = {Outcome::Kind::fail_with_message, message};
    record.failure = FailureDetail{std::move(type), message, message, false};
}

// How the wait for a child ended.
enum class Wait {
    ended,      // the process exited by itself
    over_time_limit,  // the case ran past its time limit
    lingered,   // the record was in, and the process did not exit in time
};

class ProcessExecutor final : public CaseExecutor {
public:
    explicit ProcessExecutor(IsolationConfig config) : config_(std::move(config)), image_(platform::running_image()) {}

    CompletedCase run(const TestCase& desc, const ThreadExitSink&) override {
        CompletedCase record{&desc, {}, std::nullopt, {}};
        auto pipe = platform::ReportPipe::open();
        if (auto* error = std::get_if<std::string>(&pipe)) {
            fail(record, "the case's process could not be started: " + *error, "process start");
            return record;
        }
        platform::ReportPipe& report = std::get<platform::ReportPipe>(pipe);
        const auto started_at = Clock::now();
        auto started = start_child(desc, report);
        if (auto* error = std::get_if<std::string>(&started)) {
            fail(record, "the case's process could not be started: " + *error, "process start");
            return record;
        }
        platform::Child& child = *std::get<std::unique_ptr<platform::Child>>(started);
        ChildReport got;
        Wait wait = Wait::ended;
        {
            // An interrupted run ends the child and whatever it started; the
            // child first ends what its case launched.
            Cleanup end_child(child.stopper(config_.stop_grace));
            wait = wait_for_child(child, desc, started_at, got);
        }
        std::optional<CompletedCase>& reported = got.record;
        platform::SpawnResult ended = child.finish();

        if (wait == Wait::over_time_limit) {
            record.duration = Clock::now() - started_at;
            fail(record, over_time_limit_text(*limit_of(desc)), "timeout");
        } else if (desc.expected_death.expected()) {
            const Seconds duration = reported ? reported->duration : Seconds(Clock::now() - started_at);
            record = judge_death(desc, std::move(reported), got.early_failures, wait == Wait::lingered, ended);
            record.duration = duration;
        } else if (reported) {
            record = std::move(*reported);
            if (!record.outcome.is_failure()) judge_the_end(record, wait, ended);
        } else {
            record.duration = Clock::now() - started_at;
            if (auto how = platform::abnormal_end(ended)) fail(record, "the case's process was " + *how, "crash");
            else
                fail(record,
                     "the case's process exited with status " + std::to_string(ended.exit_code) +
                         " before the case finished",
                     "exit");
        }
        // The child wrote everything, its failure block too, to one stream.
        if (record.failure && !record.failure->block.empty())
            record.failure->block_in_output = ended.stdout_bytes.rfind(record.failure->block) != std::string::npos;
        // The span the run saw: the whole life of the case's process.
        record.span = TrySpan{started_at, Clock::now()};
        // An ignored case says why in its outcome; what it printed is not kept.
        const bool passed = record.outcome.kind == Outcome::Kind::pass || record.outcome.kind == Outcome::Kind::bench;
        if ((!passed || config_.show_output) && record.outcome.kind != Outcome::Kind::ignored)
            record.output = CapturedOutput(std::move(ended.stdout_bytes));
        return record;
    }

    // The case's process group is asked to end, then ended.
    bool stops_at_time_limit(const TestCase&) const override { return true; }
    // The case runs in its process; this only waits for it.
    bool runs_elsewhere(const TestCase&) const override { return true; }

private:
    std::variant<std::unique_ptr<platform::Child>, std::string> start_child(const TestCase& desc,
                                                                            platform::ReportPipe& report) const {
        // A text that the output must hold is looked for in it, so that
        // output is read even when capture is off.
        const bool read_output = config_.capture || !desc.expected_death.output.empty();
        const auto output = read_output ? platform::OutputMode::merged : platform::OutputMode::inherited;
        if (config_.fork_server)
            return config_.fork_server->launch(fork_launch_text(desc.name, config_.seed), report, output);
        const IsolatedCaseRequest hand_off{std::string(desc.name), report.name(), platform::process_id(), config_.seed};
        return platform::Child::start(platform::SpawnRequest{image_, child_arguments(hand_off, config_.args), {}, &report},
                                      output);
    }

    std::optional<std::chrono::seconds> limit_of(const TestCase& desc) const {
        if (desc.time_limit_seconds) return std::chrono::seconds(desc.time_limit_seconds);
        return config_.time_limit;
    }

    // Waits for the record, then for the process to end; a process past
    // its time, or still there `stop_grace` after its record, is asked to
    // end and then ended. `got` receives what the child reported.
    Wait wait_for_child(platform::Child& child, const TestCase& desc, Clock::time_point started_at,
                        ChildReport& got) const {
        std::optional<Clock::time_point> give_up;
        if (auto limit = limit_of(desc)) give_up = started_at + *limit;
        Wait wait = Wait::ended;
        auto whole = [&desc](std::string_view bytes) { return read_child_report(bytes, desc).record.has_value(); };
        const bool in_time = child.wait_for_report(give_up, whole);
        got = read_child_report(child.report(), desc);
        if (!in_time) {
            wait = Wait::over_time_limit;
        } else if (got.record) {
            // The verdict is in, and the case's time limit is behind it: the
            // process only has to end, as every program must.
            if (!child.wait(Clock::now() + config_.stop_grace, linger)) wait = Wait::lingered;
        } else if (!child.wait(give_up, linger)) {
            wait = Wait::over_time_limit;
        }
        if (wait != Wait::ended) {
            // Asked first, so that it ends what its case launched and
            // removes what it made.
            child.stop(false);
            if (!child.wait(Clock::now() + config_.stop_grace, linger)) {
                child.stop(true);
                child.wait(std::nullopt, linger);
            }
        }
        return wait;
    }

    // A case that passed or skipped itself, whose process then did not end
    // well, fails: whatever broke after the case (a leak report, an exit
    // handler, a static destructor) would fail the run on threads too.
    void judge_the_end(CompletedCase& record, Wait wait, const platform::SpawnResult& ended) const {
        const std::string after =
            record.outcome.kind == Outcome::Kind::ignored ? " after the case was skipped" : " after the case passed";
        if (wait == Wait::lingered)
            fail(record, "the case's process did not exit within " + seconds_text(config_.stop_grace) + after, "exit");
        else if (auto how = platform::abnormal_end(ended))
            fail(record, "the case's process was " + *how + after, "crash");
        else if (ended.exit_code != 0)
            fail(record, "the case's process exited with status " + std::to_string(ended.exit_code) + after, "exit");
    }

    const IsolationConfig config_;
    const std::filesystem::path image_;
};

}  // namespace

std::unique_ptr<CaseExecutor> make_process_executor(IsolationConfig config) {
    return std::make_unique<ProcessExecutor>(std::move(config));
}

bool isolates_a_case(const RunOptions& options, std::span<const TestCase> table) {
    if (options.isolate) return true;
    auto dies = [](const TestCase& desc) { return desc.expected_death.expected(); };
    if (std::none_of(table.begin(), table.end(), dies)) return false;
    const std::vector<TestCase> selected = select_cases(options, table).cases;
    return std::any_of(selected.begin(), selected.end(), [&](const TestCase& desc) {
        return dies(desc) && !desc.ignore && options.run_tests;
    });
}

ForkServerStart start_fork_server(const RunOptions& options, std::span<const TestCase> table) {
    // A refused thread count stops the run before any case starts.
    if (!options.fork_server || options.list || options.test_threads_refusal || !isolates_a_case(options, table)) return {};
    // What the streams hold would be written again by every case's process.
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    auto started = platform::ForkServer::start(thread_count(options));
    if (auto* forked = std::get_if<platform::ForkedRequest>(&started))
        return read_fork_launch(std::move(forked->name), std::move(forked->report), forked->parent);
    if (auto* server = std::get_if<std::unique_ptr<platform::ForkServer>>(&started))
        return std::shared_ptr<platform::ForkServer>(std::move(*server));
    return {};
}

}  // namespace runner
