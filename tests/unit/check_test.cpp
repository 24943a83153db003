#include <gtest/gtest.h>

#include "runner/case_context.h"
#include "runner/check.h"
#include "runner/execute.h"
#include "runner/main.h"

namespace {

using namespace runner;

// Runs `body` and returns the failure it raised.
template <class F>
CheckFailure failure_of(F body) {
    CaptureBuffer sink;  // keeps the failure blocks out of the test's output
    CaseContext context{"failure_of", &sink};
    CaseScope scope(context);
    try {
        body();
    } catch (const CheckFailure& f) {
        return f;
    }
    ADD_FAILURE() << "no failure";
    return {};
}

TEST(Checks, MessageForms) {
    int code = 3;
    std::string text = "a\"b";
    EXPECT_EQ(failure_of([&] { CHECK(code == 1); }).message, "assertion failed: code == 1");
    EXPECT_EQ(failure_of([&] { CHECK_MSG(code == 1, "got ", code, " and ", text); }).message, "got 3 and a\"b");
    EXPECT_EQ(failure_of([&] { CHECK_EQ(code, 0); }).message, "assertion `left == right` failed\n  left: 3\n right: 0");
    EXPECT_EQ(failure_of([&] { CHECK_NE(code, 3, "code=", code); }).message,
              "assertion `left != right` failed: code=3\n  left: 3\n right: 3");
    EXPECT_EQ(failure_of([&] { CHECK_EQ(text, std::string("x\n")); }).message,
              "assertion `left == right` failed\n  left: \"a\\\"b\"\n right: \"x\\n\"");
    std::optional<std::string_view> none;
    EXPECT_EQ(failure_of([&] { CHECK_EQ(none, std::optional<std::string_view>("p")); }).message,
              "assertion `left == right` failed\n  left: None\n right: Some(\"p\")");
}

struct Problem {
    int code;
};
std::string debug_string(const Problem& p) { return "Problem(" + std::to_string(p.code) + ")"; }

TEST(Checks, SetUpSteps) {
    std::variant<int, Problem> bad = Problem{7};
    EXPECT_EQ(failure_of([&] { EXPECT_OK(bad, "failed to run vesk list"); }).message, "failed to run vesk list: Problem(7)");
    EXPECT_EQ(failure_of([&] { UNWRAP(bad); }).message, "called unwrap on an error result: Problem(7)");
    EXPECT_EQ(failure_of([&] { UNWRAP_SOME(std::optional<int>()); }).message, "called unwrap on an absent value");
    EXPECT_EQ(UNWRAP((std::variant<int, Problem>(5))), 5);
}

TEST(Checks, LocationIsTheCheck) {
    // clang-format off
    CheckFailure f = failure_of([] {
    CHECK(false); });
    // clang-format on
    EXPECT_EQ(f.location.line(), static_cast<unsigned>(__LINE__ - 2));
    EXPECT_EQ(f.location.column(), 5u);
    EXPECT_STREQ(f.location.file_name(), "tests/unit/check_test.cpp");
}

TEST(Checks, FailureBlockGoesToTheCaptureBuffer) {
    CaptureBuffer buffer;
    {
        CaseContext context{"the_case", &buffer};
        CaseScope scope(context);
        try {
            CHECK_MSG(false, "the message");
        } catch (const CheckFailure&) {
        }
    }
    const std::string captured = buffer.take();
    EXPECT_TRUE(captured.starts_with("\nthread 'the_case' (")) << captured;
    EXPECT_NE(captured.find("panicked at tests/unit/check_test.cpp:"), std::string::npos);
    EXPECT_NE(captured.find(":\nthe message\n"), std::string::npos);
}

TEST(Outcomes, ExpectedFailureTable) {
    using K = Outcome::Kind;
    TestCase no{.name = "n", .source_path = "f.cpp", .start_line = 3, .start_col = 4};
    TestCase yes = no;
    yes.expected_failure = ExpectedFailure::any();
    TestCase text = no;
    text.expected_failure = ExpectedFailure::containing("boom");
    FailureValue boom{true, "a boom here"};
    FailureValue other{true, "quiet"};
    FailureValue non_text{false, "int"};
    struct {
        const TestCase* desc;
        std::optional<FailureValue> failure;
        K kind;
        const char* message;
    } cases[] = {
        {&no, std::nullopt, K::pass, ""},
        {&no, boom, K::fail, ""},
        {&yes, boom, K::pass, ""},
        {&yes, non_text, K::pass, ""},
        {&yes, std::nullopt, K::fail_with_message, "test did not panic as expected at f.cpp:3:4"},
        {&text, std::nullopt, K::fail_with_message, "test did not panic as expected at f.cpp:3:4"},
        {&text, boom, K::pass, ""},
        {&text, other, K::fail_with_message,
         "panic did not contain expected string\n      panic message: \"quiet\"\n expected substring: \"boom\""},
        {&text, non_text, K::fail_with_message,
         "expected panic with string value,\n found non-string value: `int`\n     expected substring: \"boom\""},
    };
    for (const auto& c : cases) {
        Outcome o = judge(*c.desc, c.failure);
        EXPECT_EQ(o.kind, c.kind) << c.message;
        EXPECT_EQ(o.message, c.message);
    }
    TestCase unnamed = yes;
    unnamed.source_path = "";
    EXPECT_EQ(judge(unnamed, std::nullopt).message, "test did not panic as expected");
}

}  // namespace

namespace {

void nothing() {}

// A bad case table is refused before anything runs.
TEST(CaseTable, MustBeSortedWithUniqueNames) {
    const runner::TestCase sorted[] = {{.name = "a", .body = nothing}, {.name = "b", .body = nothing}};
    const runner::TestCase unsorted[] = {{.name = "b", .body = nothing}, {.name = "a", .body = nothing}};
    const runner::TestCase twice[] = {{.name = "a", .body = nothing}, {.name = "a", .body = nothing}};
    EXPECT_EQ(runner::check_table(sorted), "");
    EXPECT_EQ(runner::check_table(unsorted), "case table is not sorted by name: 'b' stands before 'a'");
    EXPECT_EQ(runner::check_table(twice), "case table names 'a' twice");
    const std::vector<std::string> args = {"prog", "--list"};
    EXPECT_EQ(runner::run_main(args, twice, [](std::string_view) { return std::optional<std::string>(); }), 101);
}

}  // namespace
