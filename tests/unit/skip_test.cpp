// A case that skips itself at run time: judged as ignored, with its reason,
// whatever else it expected, and counted so.
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "runner/check.h"
#include "runner/case_result.h"
#include "runner/report/tallies.h"
#include "runner/execute.h"
#include "runner/skip.h"

namespace {

using runner::CaseKind;
using runner::CompletedCase;
using runner::Outcome;
using runner::TestCase;

void prints_then_skips() {
    std::cout << "looking around\n";
    runner::skip("no GPU on this machine");
}

void skips_through_a_catch_all_of_std_exceptions() {
    try {
        runner::skip("not swallowed");
    } catch (const std::exception&) {
    }
}

void skips_without_reason() { runner::skip(""); }

void passes() {}

void fails_softly_then_skips() {
    SOFT_CHECK(1 + 1 == 3);
    runner::skip("too late to skip");
}

runner::ExecuteConfig timed() {
    runner::ExecuteConfig config;
    config.time = runner::TimeOptions{};
    return config;
}

TEST(RunTimeSkip, JudgedIgnoredWithItsReason) {
    const struct {
        TestCase desc;
        const char* reason;  // nullptr: no reason
    } rows[] = {
        {{.name = "prints_then_skips", .kind = CaseKind::unit, .body = prints_then_skips}, "no GPU on this machine"},
        {{.name = "not_swallowed", .body = skips_through_a_catch_all_of_std_exceptions}, "not swallowed"},
        // A case that expects to fail, or to run too long, is still skipped.
        {{.name = "expects_failure",
          .expected_failure = runner::ExpectedFailure::any(),
          .body = prints_then_skips},
         "no GPU on this machine"},
        // Without a reason of its own, the case's ignore reason stands.
        {{.name = "no_reason", .ignore_message = "static reason", .body = skips_without_reason}, "static reason"},
        {{.name = "no_reason_at_all", .body = skips_without_reason}, nullptr},
    };
    for (const auto& row : rows) {
        runner::ExecuteConfig config = timed();
        config.time->critical_time_fails = true;
        config.time->unit = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
        const CompletedCase result = runner::execute_case(row.desc, config);
        EXPECT_EQ(result.outcome.kind, Outcome::Kind::ignored) << row.desc.name;
        // Ignored cases show no output and no time.
        EXPECT_EQ(result.output.view(), "") << row.desc.name;
        EXPECT_EQ(result.elapsed, std::nullopt) << row.desc.name;
        EXPECT_EQ(result.failure, std::nullopt) << row.desc.name;
        const auto reason = runner::ignore_reason(result);
        if (row.reason) {
            EXPECT_EQ(reason, row.reason) << row.desc.name;
        } else {
            EXPECT_EQ(reason, std::nullopt) << row.desc.name;
        }
    }
}

// A check that went on had already failed the case: a skip after it does
// not turn the failure into an ignored case.
TEST(RunTimeSkip, AfterAFailureTheCaseFails) {
    const TestCase desc{.name = "fails_softly_then_skips", .body = fails_softly_then_skips};
    const CompletedCase result = runner::execute_case(desc, {});
    EXPECT_TRUE(result.outcome.is_failure());
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_NE(result.failure->message.find("1 + 1 == 3"), std::string::npos) << result.failure->message;
}

TEST(RunTimeSkip, CountedAsIgnoredWithTheReason) {
    const TestCase skipping{.name = "skipping", .body = prints_then_skips};
    const TestCase passing{.name = "passing", .body = passes};
    runner::Tallies tallies;
    tallies.record(runner::execute_case(skipping, {}));
    tallies.record(runner::execute_case(passing, {}));
    EXPECT_EQ(tallies.ignored, 1u);
    EXPECT_EQ(tallies.passed, 1u);
    EXPECT_EQ(tallies.failed, 0u);
    ASSERT_EQ(tallies.ignores.size(), 1u);
    EXPECT_EQ(tallies.ignores.front().first, &skipping);
    EXPECT_EQ(tallies.ignores.front().second, "no GPU on this machine");
}

}  // namespace
