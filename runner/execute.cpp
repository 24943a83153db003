#include "runner/execute.h"

#include <chrono>
#include <exception>

#include "runner/bench.h"
#include "runner/capture.h"
#include "runner/case_context.h"
#include "runner/case_state.h"
#include "runner/check.h"
#include "runner/failure.h"
#include "runner/shutdown.h"
#include "runner/skip.h"
#include "runner/text.h"
#include "platform/exception_type.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace runner {

namespace {

std::string case_location(const TestCase& desc) {
    if (desc.source_path.empty()) return "<unknown>";
    return concat(desc.source_path, ":", desc.start_line, ":", desc.start_col);
}

// In a catch (...) block: what is caught is no C++ exception but the
// unwinding of a thread that ends itself (pthread_exit, cancellation). It
// must be let through, or the process aborts.
bool caught_thread_exit() { return !std::current_exception(); }

// Runs the body; returns what its failure carried, if it failed. A failed
// check has recorded its failure already; other failures are recorded here,
// at the case's location. A body that skipped itself leaves its reason in
// `skipped`. A benchmark's body gets `driver`.
std::optional<FailureValue> call_body(const TestCase& desc, Bench& driver, std::optional<std::string>& skipped) {
    auto failed = [&desc](bool is_text, std::string text, std::string type) {
        RecordedFailure recorded = record_failure(case_location(desc), RecordedFailure{is_text, text, type}, std::string());
        return FailureValue{is_text, std::move(text), std::move(type), std::move(recorded.block)};
    };
    try {
        if (is_benchmark(desc)) {
            desc.body(driver);
            if (auto problem = driver.problem()) return failed(true, *problem, "benchmark misuse");
            return std::nullopt;
        }
        if (auto returned = desc.body()) return failed(true, *returned, "returned failure");
        return std::nullopt;
    } catch (const CheckFailure& failure) {
        return FailureValue{true, failure.message, "check failure", failure.block};
    } catch (const SkipCase& skip) {
        skipped = skip.reason;
        return std::nullopt;
    } catch (const std::exception& e) {
        const char* what = e.what();  // may be null in a hostile exception type
        return failed(true, what ? what : "", platform::current_exception_type_name());
    } catch (const std::string& text) {
        return failed(true, text, "std::string");
    } catch (const char* text) {
        return failed(true, text ? text : "", "const char*");
    } catch (...) {
        if (caught_thread_exit()) throw;  // swallowing it aborts the process
        std::string name = platform::current_exception_type_name();
        return failed(false, name, name);
    }
}

// The case's end: its threads take no more failures or output. The first
// failure of the list is the case's; the blocks of the others are kept
// beside it.
std::optional<FailureValue> close_case(CaseState& state) {
    std::optional<FailureValue> first;
    for (RecordedFailure& failure : state.close()) {
        if (!first) first = FailureValue{failure.is_text, std::move(failure.text), std::move(failure.type), std::move(failure.block)};
        else first->later_blocks.push_back(std::move(failure.block));
    }
    return first;
}

std::string seconds_text(Seconds value) { return fixed_decimal(value.count(), 3) + "s"; }

// Why a judged outcome is a failure. A body's own failure has its block in
// the captured output; a broken expectation or time limit only has the
// judgement's words.
std::optional<FailureDetail> explain(const CompletedCase& result, const std::optional<FailureValue>& failure,
                                     const ExecuteConfig& config) {
    switch (result.outcome.kind) {
    case Outcome::Kind::fail:
        return FailureDetail{failure->type,
                             failure->is_text ? failure->text : "exception of type `" + failure->text + "`",
                             failure->block, config.capture, failure->later_blocks};
    case Outcome::Kind::fail_with_message:
        return FailureDetail{failure ? "expected failure mismatch" : "expected failure missing", result.outcome.message,
                             result.outcome.message, false};
    case Outcome::Kind::critical_time_fail:
        return FailureDetail{"critical time exceeded", "ran past its critical time (--ensure-time)",
                             "critical time exceeded: the test ran for " + seconds_text(result.duration) +
                                 ", its critical time is " +
                                 seconds_text(config.time->threshold_for(result.desc->kind).critical),
                             false};
    default:
        return std::nullopt;
    }
}

// A process forked inside the case came back from the body: it is not the
// runner, so it must not go on to report or to start cases.
[[noreturn]] void end_forked_child(const TestCase& desc, bool failed) {
    const int status = failed ? 101 : 0;
    platform::write_all(platform::stderr_fd, "note: a process forked by test '" + std::string(desc.name) +
                                                 "' returned from the test; it ends here with status " +
                                                 std::to_string(status) + "\n");
    shutdown::end_forked_child(status);
}

}  // namespace

Outcome judge(const TestCase& desc, const std::optional<FailureValue>& failure) {
    using Kind = ExpectedFailure::Kind;
    const ExpectedFailure& expected = desc.expected_failure;
    if (expected.kind == Kind::no) return {failure ? Outcome::Kind::fail : Outcome::Kind::pass, {}};
    if (!failure) {
        std::string message = "test did not panic as expected";
        if (!desc.source_path.empty()) message += " at " + case_location(desc);
        return {Outcome::Kind::fail_with_message, message};
    }
    if (expected.kind == Kind::yes) return {Outcome::Kind::pass, {}};
    if (!failure->is_text) {
        return {Outcome::Kind::fail_with_message, "expected panic with string value,\n found non-string value: `" +
                                                      failure->text + "`\n     expected substring: " +
                                                      runner::quoted(expected.text)};
    }
    if (failure->text.find(expected.text) != std::string::npos) return {Outcome::Kind::pass, {}};
    return {Outcome::Kind::fail_with_message, "panic did not contain expected string\n      panic message: " +
                                                  runner::quoted(failure->text) + "\n expected substring: " +
                                                  runner::quoted(expected.text)};
}

CompletedCase execute_case(const TestCase& desc, const ExecuteConfig& config, const ThreadExitSink& on_thread_exit) {
    CompletedCase result{&desc, {}, std::nullopt, {}};
    std::optional<FailureValue> failure;
    std::optional<std::string> skipped;
    CaptureBuffer output;
    Bench driver(config.measure_benchmarks);
    {
        CaptureBuffer* capture = config.capture ? &output : nullptr;
        auto state = std::make_shared<CaseState>(std::string(desc.name), capture, config.backtrace, case_location(desc),
                                                  config.on_failure);
        CaseContext context{desc.name, capture, config.backtrace, state};
        CaseScope scope(context);
        // However the case ends, threads that carry it stop writing into
        // its output before the output is gone.
        struct Closed {
            CaseState& state;
            ~Closed() { state.close(); }
        } closed{*state};
        InFlight in_flight(*state);
        capture::reset_streams(only_one_case_in_flight());
        auto start = std::chrono::steady_clock::now();
        try {
            failure = call_body(desc, driver, skipped);
        } catch (...) {  // only a thread that ends itself gets past call_body
            capture::reset_streams(only_one_case_in_flight());
            state->close();
            if (config.restore_ending_handlers) platform::restore_ending_handlers();
            const auto end = std::chrono::steady_clock::now();
            result.duration = end - start;
            result.span = TrySpan{start, end};
            result.outcome = {Outcome::Kind::fail_with_message, "the case's thread exited before the case finished"};
            result.failure = FailureDetail{"thread exit", result.outcome.message, result.outcome.message};
            result.output = CapturedOutput(output.take());
            if (on_thread_exit) on_thread_exit(std::move(result));
            throw;
        }
        const auto end = std::chrono::steady_clock::now();
        result.duration = end - start;
        result.span = TrySpan{start, end};
        if (config.time) result.elapsed = result.duration;
        capture::reset_streams(only_one_case_in_flight());
        // The outcome is decided from the list, which holds every failure
        // of every thread of the case.
        if (auto first = close_case(*state)) failure = std::move(first);
        if (platform::in_forked_child()) end_forked_child(desc, failure.has_value());
        // What the case did to the signals' actions must not take the clean
        // ending from the cases after it.
        if (config.restore_ending_handlers) platform::restore_ending_handlers();
    }

    // A skipped case reads as an ignored one: no time, no output. A case
    // that failed a check that goes on before it skipped has failed.
    if (skipped && !failure) {
        result.outcome = {Outcome::Kind::ignored, std::move(*skipped)};
        result.elapsed.reset();
        return result;
    }
    result.outcome = judge(desc, failure);
    // A measurement takes the time it needs: no critical time of a case's
    // kind applies to it, and it shows no case time.
    if (result.outcome.kind == Outcome::Kind::pass && driver.figures()) {
        result.outcome = {Outcome::Kind::bench, bench_summary(*driver.figures())};
        result.bench = driver.figures();
        result.elapsed.reset();
        if (config.show_output) result.output = CapturedOutput(output.take());
        return result;
    }
    if (result.outcome.kind == Outcome::Kind::pass && config.time && config.time->critical_time_fails &&
        *result.elapsed >= config.time->threshold_for(desc.kind).critical) {
        result.outcome = {Outcome::Kind::critical_time_fail, {}};
    }
    result.failure = explain(result, failure, config);
    if (result.outcome.kind != Outcome::Kind::pass || config.show_output) result.output = CapturedOutput(output.take());
    return result;
}

}  // namespace runner
