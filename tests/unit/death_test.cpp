// The verdict on a case that expects the end of its process: by how the
// process ended, what it wrote and what it handed back, with a message that
// says what was expected and what happened. (POSIX endings; Windows' are
// proven under Wine by the end-to-end tests.)
#include <gtest/gtest.h>

#include <csignal>

#include "runner/case_attributes.h"
#include "runner/death.h"

namespace {

using runner::CompletedCase;
using runner::Outcome;
using runner::TestCase;

platform::SpawnResult exited(int status, std::string output = {}) {
    platform::SpawnResult r;
    r.exit_code = status;
    r.stdout_bytes = std::move(output);
    return r;
}

platform::SpawnResult killed(int signal, std::string output = {}) {
    platform::SpawnResult r = exited(-signal, std::move(output));
    r.signalled = true;
    return r;
}

TestCase expecting(runner::ExpectDeathAttribute attribute) {
    TestCase desc{.name = "dies"};
    attribute.apply(desc);
    return desc;
}

TEST(ExpectedDeath, Words) {
    EXPECT_EQ(runner::expected_death_text(expecting(runner::expect_exit(3)).expected_death), "to exit with status 3");
    EXPECT_EQ(runner::expected_death_text(expecting(runner::expect_signal(SIGABRT, "a \"b\"")).expected_death),
              "to be killed by signal 6 (SIGABRT) with \"a \\\"b\\\"\" in its output");
    EXPECT_EQ(runner::expected_death_text(expecting(runner::expect_exception_code(0xC0000005)).expected_death),
              "to be ended by exception 0xC0000005");
}

// A process that ended without handing a record back: it ended as the case
// expects, with the text in its output, or the case fails saying how else.
TEST(ExpectedDeath, ByHowTheProcessEnded) {
    struct {
        TestCase desc;
        platform::SpawnResult ended;
        const char* message;  // empty: passes
    } cases[] = {
        {expecting(runner::expect_signal(SIGABRT)), killed(SIGABRT), ""},
        {expecting(runner::expect_signal(SIGABRT)), killed(SIGSEGV),
         "expected the case's process to be killed by signal 6 (SIGABRT); it was killed by signal 11 (SIGSEGV)"},
        {expecting(runner::expect_signal(SIGABRT)), exited(134),
         "expected the case's process to be killed by signal 6 (SIGABRT); it exited with status 134"},
        {expecting(runner::expect_exit(3)), exited(3), ""},
        {expecting(runner::expect_exit(0)), exited(0), ""},
        {expecting(runner::expect_exit(3)), exited(4), "expected the case's process to exit with status 3; it exited with status 4"},
        // A signal is no exit status, whatever its number.
        {expecting(runner::expect_exit(6)), killed(6),
         "expected the case's process to exit with status 6; it was killed by signal 6 (SIGABRT)"},
        {expecting(runner::expect_signal(SIGABRT, "broken")), killed(SIGABRT, "an invariant is broken\n"), ""},
        {expecting(runner::expect_signal(SIGABRT, "broken")), killed(SIGABRT, "all is well\n"),
         "expected the case's process to be killed by signal 6 (SIGABRT) with \"broken\" in its output; it was killed by "
         "signal 6 (SIGABRT), but \"broken\" is not in its output"},
        // The right text does not make up for the wrong ending.
        {expecting(runner::expect_exit(2, "usage")), exited(1, "usage: x\n"),
         "expected the case's process to exit with status 2 with \"usage\" in its output; it exited with status 1"},
        {expecting(runner::expect_exception_code(0xC0000005)), killed(SIGSEGV),
         "expected the case's process to be ended by exception 0xC0000005; it was killed by signal 11 (SIGSEGV)"},
    };
    for (const auto& c : cases) {
        const CompletedCase record = runner::judge_death(c.desc, std::nullopt, {}, false, c.ended);
        EXPECT_EQ(record.desc, &c.desc);
        if (std::string(c.message).empty()) {
            EXPECT_EQ(record.outcome.kind, Outcome::Kind::pass) << record.outcome.message;
            EXPECT_FALSE(record.failure.has_value());
            continue;
        }
        EXPECT_EQ(record.outcome.kind, Outcome::Kind::fail_with_message);
        EXPECT_EQ(record.outcome.message, c.message);
        ASSERT_TRUE(record.failure.has_value());
        EXPECT_EQ(record.failure->type, "expected death");
        EXPECT_EQ(record.failure->message, c.message);
    }
}

// A process that handed a record back did not end as expected, whatever
// its end: the case returned, or failed first, or skipped itself.
TEST(ExpectedDeath, ByWhatTheCaseHandedBack) {
    const TestCase desc = expecting(runner::expect_exit(3));
    const TestCase other{.name = "other"};

    CompletedCase returned{&other, {Outcome::Kind::pass, {}}, std::nullopt, {}};
    CompletedCase record = runner::judge_death(desc, returned, {}, false, exited(0));
    EXPECT_EQ(record.desc, &desc);
    EXPECT_EQ(record.outcome.message,
              "expected the case's process to exit with status 3; the case returned, and its process exited with status 0");
    record = runner::judge_death(desc, returned, {}, false, exited(3));
    EXPECT_EQ(record.outcome.kind, Outcome::Kind::fail_with_message) << "an exit after the record is no death of the case";
    record = runner::judge_death(desc, returned, {}, true, killed(SIGTERM));
    EXPECT_EQ(record.outcome.message,
              "expected the case's process to exit with status 3; the case returned, and its process did not exit");

    CompletedCase failed{&desc, {Outcome::Kind::fail, {}}, std::nullopt, {}};
    failed.failure = runner::FailureDetail{"check failure", "assertion failed: ready\nmore", "the block", true};
    record = runner::judge_death(desc, failed, {}, false, exited(0));
    EXPECT_EQ(record.outcome.kind, Outcome::Kind::fail_with_message);
    EXPECT_EQ(record.outcome.message,
              "expected the case's process to exit with status 3; the case failed first: assertion failed: ready");
    ASSERT_TRUE(record.failure.has_value());
    EXPECT_EQ(record.failure->type, "check failure");
    EXPECT_EQ(record.failure->block, "the block");

    CompletedCase skipped{&desc, {Outcome::Kind::ignored, "no device"}, std::nullopt, {}};
    record = runner::judge_death(desc, skipped, {}, false, exited(0));
    EXPECT_EQ(record.outcome.kind, Outcome::Kind::ignored);
    EXPECT_EQ(record.outcome.message, "no device");
}

// Failures handed on before the process ended (checks that went on, a
// failure on a thread of the case) fail the case, however well its process
// ended after: the first one leads, the others' blocks follow it.
TEST(ExpectedDeath, ByWhatFailedBeforeTheEnd) {
    const TestCase desc = expecting(runner::expect_signal(SIGABRT));
    const std::vector<runner::FailureDetail> early = {
        {"check failure", "assertion `left == right` failed: first\n  left: 2\n right: 3", "block 1", false},
        {"check failure", "second", "block 2", false},
    };
    for (const platform::SpawnResult& ended : {killed(SIGABRT), killed(SIGSEGV), exited(0)}) {
        const CompletedCase record = runner::judge_death(desc, std::nullopt, early, false, ended);
        EXPECT_EQ(record.outcome.kind, Outcome::Kind::fail_with_message);
        EXPECT_EQ(record.outcome.message, "expected the case's process to be killed by signal 6 (SIGABRT); the case "
                                          "failed first: assertion `left == right` failed: first");
        ASSERT_TRUE(record.failure.has_value());
        EXPECT_EQ(record.failure->block, "block 1");
        EXPECT_EQ(record.failure->later_blocks, std::vector<std::string>{"block 2"});
    }
}

}  // namespace
