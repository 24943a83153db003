/*
 * Runs checks inside a case whose output is captured and compares the failures they raise, their
 * texts and their locations with exact expectations. failure_of and outcome_of enter a case and
 * catch the CheckFailure of a stopping check, while support::run_in_case also gathers the failures
 * of checks that go on. Other tests call judge, debug_form, concat and check_table directly, and
 * refused case tables are also passed to run_main, which must return 101. Many expected messages
 * quote the source text of a check, so renaming a variable used in one changes what the test must
 * expect.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "runner/case_context.h"
#include "runner/check.h"
#include "runner/execute.h"
#include "runner/run_main.h"
#include "tests/support/in_case.h"

namespace {

using namespace runner;

// Runs `body` and returns the failure it raised.
template <class F>
CheckFailure failure_of(F body) {
    CaptureBuffer sink;  // keeps the failure blocks out of the test's output
    // The context is given a pointer to sink, so sink is declared first and outlives it; the
    // scope, declared last, is left before either is destroyed.
    CaseContext context{"failure_of", &sink};
    CaseScope scope(context);
    try {
        body();
    } catch (const CheckFailure& f) {
        // Hands the failure back by value, so that callers can look at its message and location
        // after the case has ended.
        return f;
    }
    // ADD_FAILURE is not fatal and so may be used in a function that returns a value; the empty
    // failure returned below then also fails the caller's comparison of messages.
    ADD_FAILURE() << "no failure";
    return {};
}

// Covers the three shapes of message: the quoted condition, the caller's own pieces, and a
// comparison with both sides shown, with or without a reason after "failed".
TEST(Checks, MessageForms) {
    int code = 3;
    // The embedded quote tells the two ways of printing apart: as a piece of a message the text
    // appears raw, as a side of a comparison it is quoted and escaped.
    std::string text = "a\"b";
    EXPECT_EQ(failure_of([&] { CHECK(code == 1); }).message, "assertion failed: code == 1");
    EXPECT_EQ(failure_of([&] { CHECK_MSG(code == 1, "got ", code, " and ", text); }).message, "got 3 and a\"b");
    EXPECT_EQ(failure_of([&] { CHECK_EQ(code, 0); }).message, "assertion `left == right` failed\n  left: 3\n right: 0");
    EXPECT_EQ(failure_of([&] { CHECK_NE(code, 3, "code=", code); }).message,
              "assertion `left != right` failed: code=3\n  left: 3\n right: 3");
    EXPECT_EQ(failure_of([&] { CHECK_EQ(text, std::string("x\n")); }).message,
              "assertion `left == right` failed\n  left: \"a\\\"b\"\n right: \"x\\n\"");
    // An absent optional shows as None and a present one as Some(...), with the text inside still
    // quoted.
    std::optional<std::string_view> none;
    EXPECT_EQ(failure_of([&] { CHECK_EQ(none, std::optional<std::string_view>("p")); }).message,
              "assertion `left == right` failed\n  left: None\n right: Some(\"p\")");
}

// Stands for an error type of the user's own. It has no operator<<, so the messages must come from
// its debug_string.
struct Problem {
    int code;
};
// Declared after the runner's headers, so their templates can find it only by argument-dependent
// lookup; it has to stay in the same namespace as Problem.
std::string debug_string(const Problem& p) { return "Problem(" + std::to_string(p.code) + ")"; }

// These macros either yield the value or stop the case, and each words its failure in its own way.
TEST(Checks, SetUpSteps) {
    // The second alternative of the variant is the error, and its debug form ends the message.
    std::variant<int, Problem> bad = Problem{7};
    // The caller's text comes first here, then a colon and the error; UNWRAP takes no text and
    // uses fixed wording.
    EXPECT_EQ(failure_of([&] { EXPECT_OK(bad, "failed to run vesk list"); }).message, "failed to run vesk list: Problem(7)");
    EXPECT_EQ(failure_of([&] { UNWRAP(bad); }).message, "called unwrap on an error result: Problem(7)");
    EXPECT_EQ(failure_of([&] { UNWRAP_SOME(std::optional<int>()); }).message, "called unwrap on an absent value");
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two. This is also the case where the value itself comes back: 5.
    EXPECT_EQ(UNWRAP((std::variant<int, Problem>(5))), 5);
    // A value that cannot be made empty stops the case too.
    struct Handle {
        // Declaring this constructor leaves Handle without a default one, so the macros must
        // compile and stop the case without making up a Handle to return.
        explicit Handle(int) {}
    };
    std::variant<Handle, Problem> no_handle = Problem{8};
    EXPECT_EQ(failure_of([&] { UNWRAP(no_handle); }).message, "called unwrap on an error result: Problem(8)");
    EXPECT_EQ(failure_of([&] { UNWRAP_SOME(std::optional<Handle>()); }).message, "called unwrap on an absent value");
}

// The raised failure must carry the position of the macro's first letter, not that of the lambda
// or of a helper inside the runner.
TEST(Checks, LocationIsTheCheck) {
    // clang-format off
    CheckFailure f = failure_of([] {
    // Its place is part of the test: four spaces of indent put it in column 5, and the distance to
    // the __LINE__ below is fixed, so neither may be reformatted.
    CHECK(false); });
    // clang-format on
    EXPECT_EQ(f.location.line(), static_cast<unsigned>(__LINE__ - 2));
    EXPECT_EQ(f.location.column(), 5u);
    // A path relative to the source root is expected, so the file name recorded must not be
    // absolute.
    EXPECT_STREQ(f.location.file_name(), "tests/unit/check_test.cpp");
}

// Gives UNWRAP_SOME an argument that is a call on a line of its own, further down than the macro's
// first token.
std::optional<int> no_number() { return std::nullopt; }
std::variant<int, std::string> went_wrong() { return std::string("no"); }

// Every form reports where its first token stands, when its arguments run
// over several lines too (a compiler may place a position taken inside a
// macro's arguments at their closing parenthesis, and __LINE__ with it).
// Each check below starts at column 9 of the line after its row's start.
TEST(Checks, EveryFormReportsItsFirstToken) {
    // line is taken on the row's opening line and is one more than that, the line where the check
    // starts. The set-up macros yield a value, which static_cast<void> discards; the cast stands
    // on the opening line so that the macro still begins at column 9.
    struct Row {
        const char* what;
        int line;
        // Erases the type of each lambda, so that stopping and going-on checks fit into one table.
        std::function<void()> body;
    };
    // clang-format off
    const Row rows[] = {
        {"check", __LINE__ + 1, [] {
        CHECK(1 +
              1 == 3); }},
        {"going on", __LINE__ + 1, [] {
        SOFT_CHECK_MSG(false,
                       "why"); }},
        {"comparison", __LINE__ + 1, [] {
        CHECK_EQ(2 + 2,
                 5); }},
        {"comparison going on, with a message", __LINE__ + 1, [] {
        SOFT_CHECK_LT(3, 2,
                      "why"); }},
        {"closeness", __LINE__ + 1, [] {
        CHECK_CLOSE(1.0, 2.0,
                    0, 0); }},
        {"text", __LINE__ + 1, [] {
        CHECK_CONTAINS(std::string("abc"),
                       "x"); }},
        {"ranges", __LINE__ + 1, [] {
        SOFT_CHECK_RANGE_EQ(std::vector<int>{1},
                            std::vector<int>{2}); }},
        {"what is thrown", __LINE__ + 1, [] {
        CHECK_THROWS_MESSAGE(throw std::runtime_error("a"),
                             std::runtime_error, "b"); }},
        {"nothing thrown", __LINE__ + 1, [] {
        CHECK_NO_THROW(throw 1
                       ); }},
        {"set-up step", __LINE__ + 1, [] { static_cast<void>(
        EXPECT_OK(went_wrong(),
                  "failed")); }},
        {"absent value", __LINE__ + 1, [] { static_cast<void>(
        UNWRAP_SOME(
            no_number())); }},
    };
    // clang-format on
    for (const Row& row : rows) {
        // run_in_case takes both families, since a failure is recorded whether or not it also ends
        // the body.
        const support::RanInCase ran = support::run_in_case(row.body);
        // Fatal, as the block of the first failure is read next.
        ASSERT_EQ(ran.failures.size(), 1u) << row.what;
        // Searches for file, line and column together, up to the newline after them, so a column
        // of 90 or a second position on the line cannot pass for ":9:".
        EXPECT_NE(ran.failures[0].block.find("panicked at tests/unit/check_test.cpp:" + std::to_string(row.line) +
                                             ":9:\n"),
                  std::string::npos)
            << row.what << ": " << ran.failures[0].block;
    }
}

// A piece of a failed check's message that fails a check of its own: both
// failures keep their own values.
std::string a_piece_that_fails() {
    // The going-on form is needed here: a stopping check would leave the function before it could
    // return the piece for the outer message.
    SOFT_CHECK_EQ(3, 4);
    return "the piece";
}
TEST(Checks, AFailureInAPieceOfAMessageKeepsBothClaims) {
    // The outer check has already compared 1 and 2 when it evaluates its pieces, so the inner
    // failure arises while the outer one is being put together.
    const support::RanInCase ran = support::run_in_case([] { SOFT_CHECK_EQ(1, 2, a_piece_that_fails()); });
    ASSERT_EQ(ran.failures.size(), 2u);
    // The inner failure is complete first and so is recorded first, with 3 and 4; the outer one
    // follows with its own 1 and 2 and the returned piece.
    EXPECT_EQ(ran.failures[0].text, "assertion `left == right` failed\n  left: 3\n right: 4");
    EXPECT_EQ(ran.failures[1].text, "assertion `left == right` failed: the piece\n  left: 1\n right: 2");
}

// A check is one statement: under an if without braces, the if keeps its
// own else.
TEST(Checks, UnderAnIfWithoutBracesTheElseIsTheIfs) {
    // Traced: 0 is not 1, so the first else sets 3; then 3 matches, the check holds and the second
    // else is skipped.
    int taken = 0;
    const support::RanInCase ran = support::run_in_case([&] {
        // clang-format off
        if (taken == 1) SOFT_CHECK_EQ(taken, 2); else taken = 3;
        // The check holds here, so this line also shows that a passing check does not fall into
        // the else that follows it.
        if (taken == 3) CHECK(taken == 3); else taken = 4;
        // clang-format on
    });
    EXPECT_TRUE(ran.failures.empty());
    // Had an else been bound to an if inside the macro, neither assignment would have run and
    // taken would still be 0.
    EXPECT_EQ(taken, 3);
}

TEST(Checks, FailureBlockGoesToTheCaptureBuffer) {
    // Lives outside the inner block, so the case has ended and its scope has been left before the
    // buffer is read.
    CaptureBuffer buffer;
    {
        // The name given here is what the failure block prints in its "thread" line.
        CaseContext context{"the_case", &buffer};
        CaseScope scope(context);
        try {
            // The exception is caught and dropped because only the text left in the buffer matters
            // here.
            CHECK_MSG(false, "the message");
        } catch (const CheckFailure&) {
        }
    }
    const std::string captured = buffer.take();
    // The match stops at the opening parenthesis, since what stands inside it is not fixed by this
    // test. The leading newline belongs to the block.
    EXPECT_TRUE(captured.starts_with("\nthread 'the_case' (")) << captured;
    EXPECT_NE(captured.find("panicked at tests/unit/check_test.cpp:"), std::string::npos);
    // The message starts on a new line right after the colon that ends the location, and is
    // followed by a newline of its own.
    EXPECT_NE(captured.find(":\nthe message\n"), std::string::npos);
}

// judge turns what a case expected and what it raised into an outcome; the table crosses the three
// kinds of expectation with no failure, a text and a value that is no text.
TEST(Outcomes, ExpectedFailureTable) {
    using K = Outcome::Kind;
    // Expects no failure. Its location is set because the message for a missing failure prints it,
    // as f.cpp:3:4.
    TestCase no{.name = "n", .source_path = "f.cpp", .start_line = 3, .start_col = 4};
    // Copies the location along with the name, so the tables' messages differ only by what is
    // expected.
    TestCase yes = no;
    yes.expected_failure = ExpectedFailure::any();
    TestCase text = no;
    // A failure counts as the expected one when its text holds "boom" somewhere: "a boom here"
    // does, "quiet" does not.
    text.expected_failure = ExpectedFailure::containing("boom");
    // The flag says that the value is a text and can be searched for the expected part.
    FailureValue boom{true, "a boom here"};
    FailureValue other{true, "quiet"};
    // With the flag false the string is the name of the thrown value's type; it satisfies an
    // expectation of any failure, but not one of a certain text.
    FailureValue non_text{false, "int"};
    struct {
        const TestCase* desc;
        std::optional<FailureValue> failure;
        // A failure that nothing announced is a plain fail with an empty message, while a broken
        // expectation is a fail_with_message that explains itself.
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
    // Without a source path there is no place to print, so the message ends before " at".
    TestCase unnamed = yes;
    unnamed.source_path = "";
    EXPECT_EQ(judge(unnamed, std::nullopt).message, "test did not panic as expected");
}

// Passes when `body` raises no failure; a failure's message otherwise.
template <class F>
std::optional<std::string> outcome_of(F body) {
    // Set up as in failure_of, but here a body that raises nothing is an ordinary result, so one
    // helper serves rows that pass and rows that fail.
    CaptureBuffer sink;
    CaseContext context{"outcome_of", &sink};
    CaseScope scope(context);
    try {
        body();
    } catch (const CheckFailure& f) {
        // Catches CheckFailure alone; another exception leaves the helper and fails the test that
        // called it.
        return f.message;
    }
    return std::nullopt;
}

// The negative value and the narrow underlying type show that the number is printed signed, as -2.
enum class Colour : short { red = -2, green = 7 };
// An unscoped enum converts to int by itself, unlike Colour; both must print as their number.
enum Plain { plain_one = 1 };
enum class Named { only };
// Takes precedence over the number: the enumerator's value is 0, yet the expected form is its
// name.
std::string debug_string(Named) { return "Named::only"; }

// Equality is defaulted and printing goes through operator<<, the route for a type that has no
// debug_string.
struct Point {
    int x, y;
    bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "<" << p.x << "," << p.y << ">"; }

// A type that prints but also iterates: its own printing wins.
struct Printed {
    std::vector<int> items{1};
    // With begin and end the type also qualifies as a range and would print as [1] if iteration
    // came first.
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};
std::ostream& operator<<(std::ostream& out, const Printed&) { return out << "printed"; }

// Says whether it is a copy: a range's elements are read where they lie,
// not copied one by one (only a proxy element becomes its value).
struct Copied {
    // Set by the copy constructor and never cleared, so one copy anywhere on the way to printing
    // shows in the form.
    bool copy = false;
    // Has to be spelled out, because declaring the copy constructor removes the implicit default
    // one.
    Copied() = default;
    // Does not look at its source: the copy of an original says "copy" as well. A vector made by
    // size alone default-constructs its elements in place, so both start as originals.
    Copied(const Copied&) : copy(true) {}
};
std::string debug_string(const Copied& c) { return c.copy ? "copy" : "original"; }

// Each form is computed while the table is built and compared below. Which way of printing wins is
// fixed by types that offer several, such as an enum with a debug_string or a range with
// operator<<.
TEST(DebugForms, EveryKindOfValue) {
    const int here = 0;
    const char* no_text = nullptr;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(&here);
    char hex[32];
    // Builds the expected pointer form from the address itself, as it changes from run to run. The
    // cast gives snprintf the type that %jx requires.
    std::snprintf(hex, sizeof hex, "0x%jx", static_cast<std::uintmax_t>(address));
    struct {
        std::string form;
        std::string expected;
    } cases[] = {
        // established forms, unchanged
        {debug_form(true), "true"},
        {debug_form(-12), "-12"},
        {debug_form('a'), "97"},
        {debug_form(std::string("a\n")), "\"a\\n\""},
        {debug_form(std::optional<int>(3)), "Some(3)"},
        // floating point: the fewest digits that read back the same
        {debug_form(0.1 + 0.2), "0.30000000000000004"},
        {debug_form(0.3), "0.3"},
        {debug_form(0.1f), "0.1"},
        {debug_form(2.5L), "2.5"},
        {debug_form(1e300 * 10), "1e+301"},
        {debug_form(std::numeric_limits<double>::infinity()), "inf"},
        {debug_form(-std::numeric_limits<double>::infinity()), "-inf"},
        {debug_form(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {debug_form(-std::numeric_limits<float>::quiet_NaN()), "-nan"},
        // enums by their underlying value, unless they have a debug_string
        {debug_form(Colour::red), "-2"},
        {debug_form(plain_one), "1"},
        {debug_form(Named::only), "Named::only"},
        // pointers
        {debug_form(&here), hex},
        {debug_form(static_cast<const int*>(nullptr)), "nullptr"},
        {debug_form(nullptr), "nullptr"},
        {debug_form(no_text), "nullptr"},
        {debug_form(std::nullopt), "None"},
        // operator<<, and it wins over iteration
        {debug_form(Point{1, -2}), "<1,-2>"},
        {debug_form(Printed{}), "printed"},
        {debug_form(std::filesystem::path("a/b")), "\"a/b\""},
        // ranges, pairs and tuples, nested
        {debug_form(std::vector<int>{}), "[]"},
        {debug_form(std::vector<int>{1, 2, 3}), "[1, 2, 3]"},
        {debug_form(std::vector<bool>{true, false}), "[true, false]"},
        {debug_form(std::vector<Copied>(2)), "[original, original]"},
        {debug_form(std::vector<std::vector<std::string>>{{"x"}, {}, {"y", "z"}}), "[[\"x\"], [], [\"y\", \"z\"]]"},
        {debug_form(std::map<std::string, double>{{"a", 0.5}, {"b", 2}}), "[(\"a\", 0.5), (\"b\", 2)]"},
        {debug_form(std::tuple<int, std::string, Colour>{1, "t", Colour::green}), "(1, \"t\", 7)"},
        {debug_form(std::tuple<>{}), "()"},
        {debug_form(std::optional<std::vector<double>>(std::vector<double>{1.5})), "Some([1.5])"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.form, c.expected);
}

// Message pieces other than texts and integers read in their debug forms.
TEST(Checks, MessagePiecesOfAnyType) {
    // A null C string must read as nullptr; streaming it like a text would read through the null
    // pointer.
    const char* no_text = nullptr;
    // Pieces follow the streaming habits for characters and bools, q and 1, whereas debug_form
    // gives 97 for 'a' and the word true.
    EXPECT_EQ(concat("x=", 0.25, " c=", Colour::red, " v=", std::vector<int>{1, 2}, " p=", Point{3, 4}, " n=",
                     no_text, " z=", nullptr, " ch=", 'q', " b=", true),
              "x=0.25 c=-2 v=[1, 2] p=<3,4> n=nullptr z=nullptr ch=q b=1");
}

// Each relation passes and fails exactly where it should, integers of
// mixed signedness by value.
TEST(Checks, Relations) {
    const std::string abc = "abc";  // a text elsewhere than the literals
    struct {
        const char* what;
        // Says whether the check holds; the table is concerned with the verdict, and the wording
        // is tested further down.
        bool passes;
        // Rows with integers include both sides of each boundary, such as 1, 2 and 3 against 2. In
        // the mixed rows the built-in operators would convert -1 to the largest unsigned value and
        // turn the answer round.
        std::function<void()> check;
    } cases[] = {
        {"1 == 1", true, [] { CHECK_EQ(1, 1); }},
        {"1 == 2", false, [] { CHECK_EQ(1, 2); }},
        {"1 != 2", true, [] { CHECK_NE(1, 2); }},
        {"1 != 1", false, [] { CHECK_NE(1, 1); }},
        {"1 < 2", true, [] { CHECK_LT(1, 2); }},
        {"2 < 2", false, [] { CHECK_LT(2, 2); }},
        {"3 < 2", false, [] { CHECK_LT(3, 2); }},
        {"2 <= 2", true, [] { CHECK_LE(2, 2); }},
        {"1 <= 2", true, [] { CHECK_LE(1, 2); }},
        {"3 <= 2", false, [] { CHECK_LE(3, 2); }},
        {"3 > 2", true, [] { CHECK_GT(3, 2); }},
        {"2 > 2", false, [] { CHECK_GT(2, 2); }},
        {"1 > 2", false, [] { CHECK_GT(1, 2); }},
        {"2 >= 2", true, [] { CHECK_GE(2, 2); }},
        {"3 >= 2", true, [] { CHECK_GE(3, 2); }},
        {"1 >= 2", false, [] { CHECK_GE(1, 2); }},
        {"-1 < 1u", true, [] { CHECK_LT(-1, 1u); }},
        {"-1 > 1u", false, [] { CHECK_GT(-1, 1u); }},
        {"-1 == UINT_MAX", false, [] { CHECK_EQ(-1, UINT_MAX); }},
        {"-1 != UINT_MAX", true, [] { CHECK_NE(-1, UINT_MAX); }},
        {"-1 <= 0u", true, [] { CHECK_LE(-1, 0u); }},
        {"0u >= -1", true, [] { CHECK_GE(0u, -1); }},
        {"0.1 + 0.2 == 0.3", false, [] { CHECK_EQ(0.1 + 0.2, 0.3); }},
        {"vectors equal", true, [] { CHECK_EQ((std::vector<int>{1, 2}), (std::vector<int>{1, 2})); }},
        {"vectors less", true, [] { CHECK_LT((std::vector<int>{1, 2}), (std::vector<int>{1, 3})); }},
        {"texts greater", true, [] { CHECK_GT(std::string("b"), "a"); }},
        // Two C strings are texts, as their debug form shows them, wherever
        // each lies; a null one holds no text and equals only another.
        {"C strings equal", true, [&] { CHECK_EQ("abc", abc.c_str()); }},
        {"C strings not equal", false, [&] { CHECK_NE("abc", abc.c_str()); }},
        {"C strings differ", false, [&] { CHECK_EQ("abd", abc.c_str()); }},
        {"C strings less", true, [&] { CHECK_LT(abc.c_str(), "abd"); }},
        {"C strings not less", false, [&] { CHECK_LT("abd", abc.c_str()); }},
        {"char arrays equal", true, [] {
             // Two separate arrays with equal contents: comparing them as pointers would find them
             // different.
             char left[] = "xy", right[] = "xy";
             CHECK_EQ(left, right);
         }},
        {"null and a C string", false, [] { CHECK_EQ(static_cast<const char*>(nullptr), "abc"); }},
        {"null and a C string differ", true, [] { CHECK_NE("", static_cast<const char*>(nullptr)); }},
        {"two nulls", true, [] { CHECK_EQ(static_cast<const char*>(nullptr), static_cast<char*>(nullptr)); }},
    };
    // outcome_of gives a message only on failure, so having none is compared with passes.
    for (const auto& c : cases) EXPECT_EQ(!outcome_of(c.check).has_value(), c.passes) << c.what;
}

// Both sides are evaluated once, and the message only on failure.
TEST(Checks, SidesEvaluatedOnce) {
    // Counters that each evaluation raises, so a side read twice, or a piece built without need,
    // shows in the totals.
    int left = 0, right = 10, pieces = 0;
    auto piece = [&] { return ++pieces; };
    // Compares 1 with 11 and holds, so the call to piece() among the message's arguments must not
    // be made.
    EXPECT_FALSE(outcome_of([&] { CHECK_LT(++left, ++right, "piece ", piece()); }));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 11);
    EXPECT_EQ(pieces, 0);
    // The counters go on from the check before: 2 >= 12 fails, the message shows exactly those
    // values, and piece() runs for the first time. A side evaluated again for printing would show
    // 3 or 13.
    EXPECT_EQ(outcome_of([&] { CHECK_GE(++left, ++right, "piece ", piece()); }),
              "assertion `++left >= ++right` failed: piece 1\n  left: 2\n right: 12");
    EXPECT_EQ(pieces, 1);
}

// Comparisons that could not be written before quote their source text;
// equality of integers, texts, optionals of these and debug_string types
// keeps its wording.
TEST(Checks, ComparisonMessages) {
    const std::vector<int> got = {1, 2}, want = {1, 3};
    // Compared with nullptr, a pointer takes the wording with source text, and both sides print as
    // nullptr.
    const int* no_int = nullptr;
    int limit = 2;
    Problem problem{1};
    struct {
        // No value here never equals the expected C string, so a check that wrongly holds is
        // reported as well.
        std::optional<std::string> message;
        const char* expected;
    } cases[] = {
        {outcome_of([] { CHECK_EQ(0.1 + 0.2, 0.3); }),
         "assertion `0.1 + 0.2 == 0.3` failed\n  left: 0.30000000000000004\n right: 0.3"},
        {outcome_of([&] { CHECK_EQ(got, want, "n=", 2); }),
         "assertion `got == want` failed: n=2\n  left: [1, 2]\n right: [1, 3]"},
        {outcome_of([&] { CHECK_NE(got, got); }), "assertion `got != got` failed\n  left: [1, 2]\n right: [1, 2]"},
        {outcome_of([&] { CHECK_LT(3, limit); }), "assertion `3 < limit` failed\n  left: 3\n right: 2"},
        {outcome_of([&] { CHECK_LE(3, limit); }), "assertion `3 <= limit` failed\n  left: 3\n right: 2"},
        {outcome_of([&] { CHECK_GT(1, limit); }), "assertion `1 > limit` failed\n  left: 1\n right: 2"},
        {outcome_of([&] { CHECK_GE(1, limit, "why"); }), "assertion `1 >= limit` failed: why\n  left: 1\n right: 2"},
        {outcome_of([] { CHECK_EQ(Colour::red, Colour::green); }),
         "assertion `Colour::red == Colour::green` failed\n  left: -2\n right: 7"},
        {outcome_of([&] { CHECK_NE(no_int, nullptr); }),
         "assertion `no_int != nullptr` failed\n  left: nullptr\n right: nullptr"},
        {outcome_of([] { CHECK_EQ(std::optional<double>(), std::optional<double>(1.5)); }),
         "assertion `std::optional<double>() == std::optional<double>(1.5)` failed\n  left: None\n right: Some(1.5)"},
        {outcome_of([] { CHECK_EQ((Point{1, 2}), (Point{2, 1})); }),
         "assertion `(Point{1, 2}) == (Point{2, 1})` failed\n  left: <1,2>\n right: <2,1>"},
        // established wording
        {outcome_of([&] { CHECK_EQ(limit, 3); }), "assertion `left == right` failed\n  left: 2\n right: 3"},
        {outcome_of([] { CHECK_EQ(std::optional<int>(), 0); }),
         "assertion `left == right` failed\n  left: None\n right: 0"},
        {outcome_of([&] { CHECK_NE(problem.code, 1); }), "assertion `left != right` failed\n  left: 1\n right: 1"},
        {outcome_of([&] { CHECK(!(problem.code == 1)); }), "assertion failed: !(problem.code == 1)"},
    };
    // Whole messages are compared, so the choice between "left == right" and the quoted source
    // text is tested along with the values.
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// Stands before the one test that compares whole Problems; the checks above use just their code.
bool operator==(const Problem& a, const Problem& b) { return a.code == b.code; }

TEST(Checks, DebugStringTypesKeepTheEstablishedWording) {
    // The sides have a debug_string, so the message keeps the words "left == right" instead of
    // quoting Problem{1} and Problem{2}.
    EXPECT_EQ(outcome_of([] { CHECK_EQ(Problem{1}, Problem{2}); }),
              "assertion `left == right` failed\n  left: Problem(1)\n right: Problem(2)");
}

// The larger of the absolute and the relative allowance, relative to the
// larger magnitude, inclusive; equal infinities are close, NaN never.
TEST(Checks, Closeness) {
    // Infinities need a rule of their own: the difference between inf and 1e308 is infinite and so
    // is a relative allowance of 1, so a plain "difference within limit" would accept them.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        // In the order in which CHECK_CLOSE takes them. Near zero a relative allowance shrinks
        // with the values: 1e-9 of 1e-20 is 1e-29, too little for a difference of 1e-20, until the
        // absolute 1e-15 is added.
        double left, right, relative, absolute;
        bool passes;
    } cases[] = {
        {0.1 + 0.2, 0.3, 1e-12, 0, true},
        {0.1 + 0.2, 0.3, 0, 0, false},
        {1.0, 1.5, 0, 0.5, true},
        {1.0, 1.5, 0, 0.49, false},
        {100, 110, 0.091, 0, true},   // 0.091 of 110 allows 10.01
        {110, 100, 0.091, 0, true},
        {100, 110, 0.09, 0, false},   // 0.09 of 110 allows 9.9
        {100, 110, 0.09, 10, true},   // the absolute allowance is larger
        {100, 110, 0.091, 1, true},   // the relative allowance is larger
        {0, 1e-20, 1e-9, 0, false},
        {0, 1e-20, 1e-9, 1e-15, true},
        {-100, -110, 0.091, 0, true},  // magnitudes, not signed values
        {-100, -110, 0.09, 0, false},
        {inf, inf, 0, 0, true},
        {inf, -inf, 1, 1, false},
        {inf, 1e308, 1, 1, false},
        {nan, nan, 1, 1, false},
        {nan, 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        // The four numbers are passed through c, so a failing row is told apart by the values
        // streamed after it, not by its message.
        EXPECT_EQ(!outcome_of([&] { CHECK_CLOSE(c.left, c.right, c.relative, c.absolute); }), c.passes)
            << c.left << " " << c.right << " " << c.relative << " " << c.absolute;
    }
}

TEST(Checks, ClosenessMessage) {
    // The larger magnitude is 0.4, so the limit is 1e-9 times 0.4, about 4e-10. It is printed with
    // the digits that read back as the same double, as the sides and the difference are.
    const double sum = 0.1 + 0.2;
    EXPECT_EQ(outcome_of([&] { CHECK_CLOSE(sum, 0.4, 1e-9, 0.0); }),
              "assertion `sum` close to `0.4` failed\n  left: 0.30000000000000004\n right: 0.4\n"
              "  diff: 0.09999999999999998\n limit: 4.0000000000000007e-10 (relative 1e-09, absolute 0)");
    // A float and an int may stand on the two sides; the difference of 1 exceeds the absolute 0.5,
    // and the extra pieces follow "failed" as in the other checks.
    EXPECT_EQ(outcome_of([] { CHECK_CLOSE(1.0f, 2, 0, 0.5, "at step ", 3); }),
              "assertion `1.0f` close to `2` failed: at step 3\n  left: 1\n right: 2\n  diff: 1\n limit: 0.5 "
              "(relative 0, absolute 0.5)");
}

// Caught as std::runtime_error too, which lets the table show that a base class is accepted as the
// expected type.
struct Derived : std::runtime_error {
    Derived() : std::runtime_error("derived") {}
};
int throws_derived() { throw Derived(); }
int throws_int() { throw 7; }
int returns_one() { return 1; }
// Raises a CheckFailure from within the expression that another check is watching for exceptions.
int fails_a_check() {
    CHECK_MSG(false, "inner check");
    return 0;
}

// Accepted are the exact type, a base class and a type that is no class. When another type
// arrives, the message names it and adds its what() text if it has one.
TEST(Checks, ThrowChecks) {
    struct {
        std::optional<std::string> message;
        // No value on both sides means that the check held, as expected. In the rows with a failed
        // inner check, "inner check" must come through unwrapped, even where std::exception or
        // nothing was the expectation.
        std::optional<std::string> expected;
    } cases[] = {
        {outcome_of([] { CHECK_THROWS_TYPE(throws_derived(), Derived); }), std::nullopt},
        {outcome_of([] { CHECK_THROWS_TYPE(throws_derived(), std::runtime_error); }), std::nullopt},
        {outcome_of([] { CHECK_THROWS_TYPE(throws_int(), int); }), std::nullopt},
        {outcome_of([] { CHECK_THROWS_TYPE(returns_one(), Derived); }),
         "assertion `returns_one()` throws `Derived` failed\n expected: Derived\n   thrown: nothing"},
        {outcome_of([] { CHECK_THROWS_TYPE(throws_derived(), std::logic_error, "because ", 2); }),
         "assertion `throws_derived()` throws `std::logic_error` failed: because 2\n expected: std::logic_error\n"
         "   thrown: (anonymous namespace)::Derived: \"derived\""},
        {outcome_of([] { CHECK_THROWS_TYPE(throws_int(), std::exception); }),
         "assertion `throws_int()` throws `std::exception` failed\n expected: std::exception\n   thrown: int"},
        {outcome_of([] { CHECK_NO_THROW(returns_one()); }), std::nullopt},
        {outcome_of([] { CHECK_NO_THROW(throws_int(), "why"); }),
         "assertion `throws_int()` throws nothing failed: why\n expected: nothing\n   thrown: int"},
        {outcome_of([] { CHECK_NO_THROW(throw std::out_of_range("idx 3")); }),
         "assertion `throw std::out_of_range(\"idx 3\")` throws nothing failed\n expected: nothing\n"
         "   thrown: std::out_of_range: \"idx 3\""},
        // A failed check inside stays that failure, whatever was expected.
        {outcome_of([] { CHECK_THROWS_TYPE(fails_a_check(), std::exception); }), "inner check"},
        {outcome_of([] { CHECK_NO_THROW(fails_a_check()); }), "inner check"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace

namespace {

// A body for tables that are examined or refused; it does nothing and only fills the place of one.
void nothing() {}

// A bad case table is refused before anything runs.
TEST(CaseTable, MustBeSortedWithUniqueNames) {
    // The accepted table shows that an empty string is the answer for one without a problem.
    const runner::TestCase sorted[] = {{.name = "a", .body = nothing}, {.name = "b", .body = nothing}};
    const runner::TestCase unsorted[] = {{.name = "b", .body = nothing}, {.name = "a", .body = nothing}};
    // Equal neighbours are in order as far as sorting goes, so duplicates need a check and a
    // message of their own.
    const runner::TestCase twice[] = {{.name = "a", .body = nothing}, {.name = "a", .body = nothing}};
    EXPECT_EQ(runner::check_table(sorted), "");
    EXPECT_EQ(runner::check_table(unsorted), "case table is not sorted by name: 'b' stands before 'a'");
    EXPECT_EQ(runner::check_table(twice), "case table names 'a' twice");
    const std::vector<std::string> args = {"prog", "--list"};
    // Even a mere listing is refused, with exit status 101. The callback returns no value whatever
    // it is asked, so nothing from outside affects the result.
    EXPECT_EQ(runner::run_main(args, twice, [](std::string_view) { return std::optional<std::string>(); }), 101);
}

// A table built at run time names its tags and groups as it likes: one
// that a filter, a listing or CTest could not carry as one word is refused
// before anything runs, as the attributes refuse it when compiling.
TEST(CaseTable, TagsAndGroupsMustBeWords) {
    static constexpr std::string_view good_tags[] = {"slow", "net-2.x_y"};
    // One good tag before the bad one: the check has to look past the first, and the message must
    // quote the one at fault.
    static constexpr std::string_view spaced[] = {"slow", "two words"};
    static constexpr std::string_view empty_tag[] = {""};
    const struct {
        // A table entry holds a pointer and a separate count, so the two can disagree. The last
        // row, a count of 2 with a null pointer, must be refused before any tag is read.
        const std::string_view* tags;
        std::size_t tag_count;
        std::string_view group;
        // Empty for a table that must be accepted. An empty group means that the case has none,
        // whereas an empty tag in the list is an error.
        std::string problem;
    } rows[] = {
        {good_tags, 2, "port-1.a_b", ""},
        {nullptr, 0, "", ""},
        {spaced, 2, "", "case 'a' has the tag 'two words'; a tag is letters, digits, '_', '-' or '.'"},
        {empty_tag, 1, "", "case 'a' has the tag ''; a tag is letters, digits, '_', '-' or '.'"},
        {nullptr, 0, "my port) LABELS injected",
         "case 'a' has the exclusive group 'my port) LABELS injected'; a group's name is letters, digits, '_', '-' "
         "or '.'"},
        {nullptr, 0, "port;lock", "case 'a' has the exclusive group 'port;lock'; a group's name is letters, digits, "
                                  "'_', '-' or '.'"},
        {nullptr, 2, "", "case 'a' has 2 tags and no list of them"},
    };
    for (const auto& row : rows) {
        // A table of one entry, so order and uniqueness cannot be what is refused.
        const runner::TestCase table[] = {
            {.name = "a", .body = nothing, .tags = row.tags, .tag_count = row.tag_count, .exclusive_group = row.group}};
        EXPECT_EQ(runner::check_table(table), row.problem) << row.group;
    }
    const runner::TestCase injected[] = {{.name = "a", .body = nothing, .exclusive_group = "my port) LABELS x"}};
    const std::vector<std::string> args = {"prog", "--list"};
    // Shows that run_main applies the same test to groups before it lists anything.
    EXPECT_EQ(runner::run_main(args, injected, [](std::string_view) { return std::optional<std::string>(); }), 101);
}

// Each of these three signatures makes another kind of case body: one that returns an optional
// error text, one that takes a bound argument, and one that is given a Bench to measure with.
std::optional<std::string> no_failure() { return std::nullopt; }
void bound_nothing(const void*) {}
void measures_nothing(runner::Bench&) {}

// An entry whose body was left out is refused before anything runs (it would
// be called through a null pointer), whatever kind of body it lacks.
TEST(CaseTable, EveryCaseHasABody) {
    // One entry for each kind of body. Entry c binds a null argument, which is allowed: what may
    // not be null is the function, not the data handed to it.
    const runner::TestCase bodies[] = {{.name = "a", .body = nothing},
                                       {.name = "b", .body = no_failure},
                                       {.name = "c", .body = {bound_nothing, nullptr}},
                                       {.name = "d", .body = measures_nothing}};
    EXPECT_EQ(runner::check_table(bodies), "");
    // The first entry is complete, so the message must name b, the one without a body.
    const runner::TestCase left_out[] = {{.name = "a", .body = nothing}, {.name = "b"}};
    // The cast picks the kind of body, which a bare nullptr would leave open; what results is a
    // body of a known kind with no function in it.
    const runner::TestCase null_plain[] = {{.name = "a", .body = static_cast<runner::CaseBody::Plain>(nullptr)}};
    const runner::TestCase null_fallible[] = {{.name = "a", .body = static_cast<runner::CaseBody::Fallible>(nullptr)}};
    // The bound argument is not null here, but that does not make up for the missing function.
    const runner::TestCase null_bound[] = {{.name = "a", .body = {static_cast<runner::CaseBody::Bound>(nullptr), ""}}};
    // Being ignored is no excuse: the entry is refused although its body would not be due to run.
    const runner::TestCase ignored[] = {{.name = "a", .ignore = true}};
    EXPECT_EQ(runner::check_table(left_out), "case 'b' has no body");
    // Wrapped in spans because bare arrays in a braced list would decay to pointers and lose their
    // length.
    for (const auto& table : {std::span<const runner::TestCase>(null_plain), std::span<const runner::TestCase>(null_fallible),
                              std::span<const runner::TestCase>(null_bound), std::span<const runner::TestCase>(ignored)})
        EXPECT_EQ(runner::check_table(table), "case 'a' has no body");
    const std::vector<std::string> args = {"prog", "--list"};
    // The same refusal seen from run_main: exit status 101 in place of a listing.
    EXPECT_EQ(runner::run_main(args, left_out, [](std::string_view) { return std::optional<std::string>(); }), 101);
}

// A table built without runner::time_limit may hold any number: past the
// range that TESTRUN_TIMEOUT has, the table is refused before anything runs
// (-1 s stands here as the number a cast makes of it).
TEST(CaseTable, TimeLimitsMustBeInRange) {
    // Tries both sides of the upper bound: 1000000000 is accepted and one more is refused. Zero is
    // accepted too, since it means that the case sets no limit.
    struct {
        // The rows assume a 64-bit std::size_t: ten thousand million does not fit into 32 bits,
        // and -1 is expected to print as 18446744073709551615.
        std::size_t seconds;
        std::string problem;
    } limits[] = {
        {0, ""},  // none of its own
        {1, ""},
        {1'000'000'000, ""},
        {1'000'000'001, "case 'a' has a time limit of 1000000001 s; a time limit is 1 to 1000000000 s"},
        {10'000'000'000, "case 'a' has a time limit of 10000000000 s; a time limit is 1 to 1000000000 s"},
        {static_cast<std::size_t>(-1),
         "case 'a' has a time limit of 18446744073709551615 s; a time limit is 1 to 1000000000 s"},
    };
    for (const auto& limit : limits) {
        // Sets the field directly, so that check_table is what meets the number first.
        const runner::TestCase table[] = {{.name = "a", .body = nothing, .time_limit_seconds = limit.seconds}};
        EXPECT_EQ(runner::check_table(table), limit.problem) << limit.seconds;
    }
    const runner::TestCase too_long[] = {{.name = "a", .body = nothing, .time_limit_seconds = 10'000'000'000}};
    // No --list this time: a table that got through would have its case run, so the status shows a
    // refusal ahead of the run.
    const std::vector<std::string> args = {"prog"};
    EXPECT_EQ(runner::run_main(args, too_long, [](std::string_view) { return std::optional<std::string>(); }), 101);
}

}  // namespace
