// What running a case gives: its outcome, why it failed, and the completed
// case as the run and the reports receive it. Beneath both the execution of
// a case (execute.h, the executors) and the reports (report/), which only
// read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/bench_figures.h"
#include "runner/captured_output.h"
#include "runner/case.h"

namespace runner {

using Seconds = std::chrono::duration<double>;

struct Outcome {
    // critical_time_fail: the case passed but took its critical time or
    // longer, and --ensure-time makes that a failure. A case stopped at its
    // time limit fails with a message.
    enum class Kind { pass, fail, fail_with_message, critical_time_fail, ignored, bench };
    Kind kind = Kind::pass;
    // fail_with_message; for ignored, the reason a case gave when it skipped
    // itself at run time (empty: the descriptor's ignore message stands)
    std::string message;

    bool is_failure() const {
        return kind == Kind::fail || kind == Kind::fail_with_message || kind == Kind::critical_time_fail;
    }
};

// Why a case failed, for reports that show the failure apart from the
// case's output (the JUnit report file).
struct FailureDetail {
    // What failed: "check failure", an exception's type, "timeout" (the
    // case was stopped at its time limit), "critical time exceeded" (it
    // passed, but slower than --ensure-time allows), ...
    std::string type;
    std::string message;  // what the failure said; its first line is its headline
    std::string block;    // the failure as a reader sees it (the first failure's block)
    // Whether `block` is, byte for byte, the last occurrence of the failure
    // block in the case's captured output (and so is each of `later_blocks`).
    bool block_in_output = false;
    // The blocks of the case's later failures, in order: a case whose
    // checks go on may fail more than once.
    std::vector<std::string> later_blocks = {};
};

// When one try of a case held its thread or its process, on the run's
// clock: from just before its body (or its process) started to just after
// it ended.
struct TrySpan {
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point ended;
};

// A finished case. `desc` points into the run's own copy of the selected
// descriptors, which outlives every report event.
struct CompletedCase {
    const TestCase* desc;
    Outcome outcome;
    std::optional<Seconds> elapsed;  // present only when time options are on
    CapturedOutput output;           // captured bytes
    // How long the body ran, measured whatever the time options; zero for a
    // case whose body did not run (ignored) or did not finish (interrupted).
    Seconds duration{0};
    // Its last try's span; none for a case that did not run (ignored) or
    // that the run reported without it ending (cut short).
    std::optional<TrySpan> span = std::nullopt;
    // Set for a failed case whose failure the runner saw.
    std::optional<FailureDetail> failure = std::nullopt;
    // A benchmark's measurement (outcome bench).
    std::optional<BenchFigures> bench = std::nullopt;
    // With retries: how many times the case ran, and the failures of the
    // tries before the last.
    unsigned tries = 1;
    struct FailedTry {
        Outcome outcome;
        std::optional<FailureDetail> failure;
        // Only its first lines (failed_try_output_lines, _bytes): a case that
        // fails every try keeps its last try's output whole, never all of
        // them.
        CapturedOutput output;
        Seconds duration{0};
        std::optional<TrySpan> span = std::nullopt;
    };
    std::vector<FailedTry> failed_tries = {};

    // Passed, but only after failing first.
    bool flaky() const { return outcome.kind == Outcome::Kind::pass && !failed_tries.empty(); }
};

// Why an ignored case was ignored: the reason it gave when it skipped
// itself, else its descriptor's ignore message, if any.
std::optional<std::string_view> ignore_reason(const CompletedCase& result);
// How much of a failed try's output is kept once the case runs again.
inline constexpr std::size_t failed_try_output_lines = 100;
inline constexpr std::size_t failed_try_output_bytes = 64 * 1024;

}  // namespace runner
