#include "runner/execute.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "runner/capture.h"
#include "runner/case_context.h"
#include "runner/check.h"
#include "runner/failure.h"
#include "runner/skip.h"
#include "platform/exception_type.h"
#include "platform/file.h"
#include "platform/process.h"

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
// check has written its failure block already; other failures get theirs here.
// A body that skipped itself leaves its reason in `skipped`.
std::optional<FailureValue> call_body(const TestCase& desc, std::optional<std::string>& skipped) {
    auto failed = [&desc](std::string text, std::string type) {
        std::string block = report_failure(case_location(desc), text, std::string());
        return FailureValue{true, std::move(text), std::move(type), std::move(block)};
    };
    try {
        if (auto returned = desc.body()) return failed(*returned, "returned failure");
        return std::nullopt;
    } catch (const CheckFailure& failure) {
        return FailureValue{true, failure.message, "check failure", failure.block};
    } catch (const SkipCase& skip) {
        skipped = skip.reason;
        return std::nullopt;
    } catch (const std::exception& e) {
        const char* what = e.what();  // may be null in a hostile exception type
        return failed(what ? what : "", platform::current_exception_type_name());
    } catch (const std::string& text) {
        return failed(text, "std::string");
    } catch (const char* text) {
        return failed(text ? text : "", "const char*");
    } catch (...) {
        if (caught_thread_exit()) throw;  // swallowing it aborts the process
        std::string name = platform::current_exception_type_name();
        std::string block = report_failure(case_location(desc), "exception of type `" + name + "`", std::string());
        return FailureValue{false, name, name, std::move(block)};
    }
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
                             failure->block, config.capture};
    case Outcome::Kind::fail_with_message:
        return FailureDetail{failure ? "expected failure mismatch" : "expected failure missing", result.outcome.message,
                             result.outcome.message, false};
    case Outcome::Kind::time_limit_fail:
        return FailureDetail{"timeout", "timed out",
                             "time limit exceeded: the test ran for " + seconds_text(result.duration) +
                                 ", its limit is " +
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
    std::fflush(nullptr);
    platform::end_process(status);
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
    {
        CaseContext context{desc.name, config.capture ? &output : nullptr, config.backtrace};
        CaseScope scope(context);
        capture::reset_streams();
        auto start = std::chrono::steady_clock::now();
        try {
            failure = call_body(desc, skipped);
        } catch (...) {  // only a thread that ends itself gets past call_body
            capture::reset_streams();
            result.duration = std::chrono::steady_clock::now() - start;
            result.outcome = {Outcome::Kind::fail_with_message, "the case's thread exited before the case finished"};
            result.failure = FailureDetail{"thread exit", result.outcome.message, result.outcome.message};
            result.output = CapturedOutput(output.take());
            if (on_thread_exit) on_thread_exit(std::move(result));
            throw;
        }
        result.duration = std::chrono::steady_clock::now() - start;
        if (config.time) result.elapsed = result.duration;
        if (platform::in_forked_child()) end_forked_child(desc, failure.has_value());
        capture::reset_streams();
    }

    // A skipped case reads as an ignored one: no time, no output.
    if (skipped) {
        result.outcome = {Outcome::Kind::ignored, std::move(*skipped)};
        result.elapsed.reset();
        return result;
    }
    result.outcome = judge(desc, failure);
    if (result.outcome.kind == Outcome::Kind::pass && config.time && config.time->error_on_excess &&
        *result.elapsed >= config.time->threshold_for(desc.kind).critical) {
        result.outcome = {Outcome::Kind::time_limit_fail, {}};
    }
    result.failure = explain(result, failure, config);
    if (result.outcome.kind != Outcome::Kind::pass || config.show_output) result.output = CapturedOutput(output.take());
    return result;
}

}  // namespace runner
