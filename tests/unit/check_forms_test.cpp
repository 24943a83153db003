// Every check form in both families: the stopping one ends the body, the
// one that goes on lets it continue, and both record the same message.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/text.h"
#include "tests/support/in_case.h"

namespace {

using support::run_in_case;

// The anonymous namespace is part of the type's printed name, so failure rows expect "(anonymous
// namespace)::Derived". The what() text "derived" serves both exact comparison and the partial
// match on "rive", which must satisfy the containing form but not the exact message form.
struct Derived : std::runtime_error {
    Derived() : std::runtime_error("derived") {}
};
// The int return type is never used for a value; it makes the call an expression like
// returns_one(), so either can stand inside the same checks.
int throws_derived() { throw Derived(); }
// An int has no what(), so expected messages name the thrown type alone, with no quoted text after
// it.
int throws_int() { throw 7; }
int returns_one() { return 1; }

// The standard does not fix the wording of std::regex_error, so the expected message fetches it at
// run time by compiling the same pattern. That keeps the invalid-pattern row independent of the
// standard library in use.
std::string regex_error_text(const char* pattern) {
    try {
        std::regex compiled(pattern);
    } catch (const std::regex_error& e) {
        // The pattern "(" is an unclosed group, so construction throws and this text becomes the
        // tail of the expected message, after "invalid regular expression: ".
        return e.what();
    }
    // A pattern that compiles yields this marker, which would then show up as a mismatch in the
    // row that expects an error.
    return "(no error)";
}

// Thirteen characters long, which is where the row expecting "size 13" gets its number. This and
// the values below stand at namespace scope because the lambdas that use them capture nothing.
const std::string text = "ready: 3 jobs";
// got and want part at index 2 (3 against 4) with equal lengths; shorter is a prefix of got, so
// there the difference at index 2 is an element against none.
const std::vector<int> got = {1, 2, 3}, want = {1, 2, 4}, shorter = {1, 2};
// Paired with largest: the built-in == converts -1 to unsigned and finds it equal to UINT_MAX,
// while the range check must compare by value and report index 0.
const std::vector<int> negative = {-1};
const std::vector<unsigned> largest = {UINT_MAX};
// A list, so that checks against the vectors below also cross container types. It holds 1 twice,
// which makes the order-free checks count duplicates rather than just look for each value.
const std::list<int> bag = {1, 1, 2};
// Against bag {1, 1, 2}, other pairs off one 1 and one 2 and leaves 1 on the left and 2 on the
// right. need asks for a third 1 that bag lacks, and shuffled has the same elements in another
// order.
const std::vector<int> other = {2, 1, 2}, need = {1, 1, 1}, shuffled = {2, 1, 1};
// Two representable steps above 1.0, so a limit of 1 ULP must fail and a limit of 2 must hold. Its
// shortest round-trip form is 1.0000000000000004.
const double one = 1.0, two_up = std::nextafter(std::nextafter(1.0, 2.0), 2.0);
const double nan = std::numeric_limits<double>::quiet_NaN();
// The same two steps taken in long double. Its width differs between platforms and so do the
// digits of long_two_up, which is why the expected message calls debug_form instead of spelling
// them out.
const long double long_one = 1.0L, long_two_up = std::nextafter(std::nextafter(1.0L, 2.0L), 2.0L);
// nans_and_one against just_one pairs off the 1 and leaves both NaN over; with the sides of a
// containment check the other way round, just_nan can never be found in anything.
const std::vector<double> just_nan = {nan}, no_doubles = {}, nans_and_one = {nan, nan, 1.0}, just_one = {1.0};
const std::string two_lines = "alpha\nbeta gamma\n", other_lines = "alpha\nbetaXgamma\n";

// A temporary that lends out a reference into storage it wipes when it
// dies, as a container returned by value frees its elements: a check that
// reads a side after the temporary's statement has ended reads the wiped
// value (deterministically, where freed memory would only sometimes show).
// Each lends its own slot, whichever order a compiler makes several in.
template <class T>
class Lent {
public:
    // slot_ is declared before wiped_, so the slot is taken first; the body then stores the lent
    // value in it. The constructor is not explicit because the helpers below return a braced list.
    Lent(T value, T wiped) : slot_(next_slot()), wiped_(std::move(wiped)) { *slot_ = std::move(value); }
    // The slot has static storage, so a reference that outlives this object still refers to a live
    // T. A late read is therefore well defined and gives the wiped value every time.
    ~Lent() { *slot_ = wiped_; }
    // A copy would share the slot, and the end of either object would wipe the value the other
    // still lends.
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    // Hands out a reference into the slot, not a copy; a check that keeps this reference past its
    // own statement is what the rows with temporaries are there to catch.
    const T& value() const { return *slot_; }

private:
    // Each T has its own array and counter. Slots go round robin: calls 0 to 7 take indices 0 to 7
    // and the ninth takes 0 again, so at most eight objects of one type may be alive at once. The
    // closeness row needs three doubles together.
    static T* next_slot() {
        static T storage[8];
        static std::size_t next = 0;
        return &storage[next++ % 8];
    }
    // Points into the static array of next_slot(); nothing is owned or freed through it.
    T* slot_;
    T wiped_;
};
// The braced return builds the result in place, which is what lets a type without a copy
// constructor be returned. The -999 is the value that one equality row uses as its right side, to
// show that a late read would make the check pass.
Lent<int> lent_int(int value) { return {value, -999}; }
// Wiping to NaN makes a late read of a side or a tolerance fail its comparison, since NaN compares
// false with every number.
Lent<double> lent_double(double value) { return {value, std::numeric_limits<double>::quiet_NaN()}; }
Lent<std::string> lent_text(const char* value) { return {value, "(gone)"}; }

// A row: the same check in its stopping and its going-on form, and the
// message its failure has (none when it holds).
struct Row {
    // Becomes the test's name once characters other than letters and digits are replaced, so two
    // rows may not differ in punctuation alone.
    const char* what;
    // Holds the form that must end the body on failure; goes_on holds its counterpart. Both are
    // run by the one parameterized test, each in a case of its own.
    std::function<void()> stops;
    std::function<void()> goes_on;
    // The whole failure text, compared for equality. Having no value means that the check must
    // hold in both families.
    std::optional<std::string> message;
};

// Expands to two lambdas with a comma between them, which fill stops and goes_on. Neither
// captures, so arguments must be literals, functions or objects of static storage. Braces do not
// protect commas from the preprocessor, hence the extra parentheses around vectors such as
// (std::vector<int>{1, 2, 1}), which then appear in the quoted source text. CHECK has no suffix to
// paste, so its row writes out both lambdas.
#define BOTH(suffix, ...) [] { CHECK_##suffix(__VA_ARGS__); }, [] { SOFT_CHECK_##suffix(__VA_ARGS__); }

// Some messages are computed while this array is initialized, by regex_error_text and from
// long_two_up, so the constants must stay above it: objects in one source file are initialized in
// order. In the row with a text built in place, twenty r's cut from index 19 leave a single "r",
// which gives "de" + "r" + "ived", the message actually thrown, from temporaries that end with the
// statement.
const Row rows[] = {
    // the forms that were there before, now in both families
    {"check", [] { CHECK(text.empty()); }, [] { SOFT_CHECK(text.empty()); }, "assertion failed: text.empty()"},
    {"check with message", BOTH(MSG, text.empty(), "size ", text.size()), "size 13"},
    {"equal", BOTH(EQ, 1 + 1, 3), "assertion `left == right` failed\n  left: 2\n right: 3"},
    {"not equal", BOTH(NE, got, got), "assertion `got != got` failed\n  left: [1, 2, 3]\n right: [1, 2, 3]"},
    {"less", BOTH(LT, 3, 2, "why"), "assertion `3 < 2` failed: why\n  left: 3\n right: 2"},
    {"less or equal", BOTH(LE, 3, 2), "assertion `3 <= 2` failed\n  left: 3\n right: 2"},
    {"greater", BOTH(GT, 2, 3), "assertion `2 > 3` failed\n  left: 2\n right: 3"},
    {"greater or equal", BOTH(GE, 2, 3), "assertion `2 >= 3` failed\n  left: 2\n right: 3"},
    {"close", BOTH(CLOSE, 1.0, 1.5, 0, 0.25),
     "assertion `1.0` close to `1.5` failed\n  left: 1\n right: 1.5\n  diff: 0.5\n limit: 0.25 (relative 0, absolute 0.25)"},
    {"throws type", BOTH(THROWS_TYPE, returns_one(), std::logic_error),
     "assertion `returns_one()` throws `std::logic_error` failed\n expected: std::logic_error\n   thrown: nothing"},
    {"throws nothing", BOTH(NO_THROW, throws_int()),
     "assertion `throws_int()` throws nothing failed\n expected: nothing\n   thrown: int"},
    // texts
    {"contains", BOTH(CONTAINS, text, "done"),
     "assertion `text` contains `\"done\"` failed\n  left: \"ready: 3 jobs\"\n right: \"done\""},
    {"contains, with a message", BOTH(CONTAINS, text, "done", "step ", 2),
     "assertion `text` contains `\"done\"` failed: step 2\n  left: \"ready: 3 jobs\"\n right: \"done\""},
    {"contains, holds", BOTH(CONTAINS, text, "3 jobs"), std::nullopt},
    {"starts with", BOTH(STARTS_WITH, text, "jobs"),
     "assertion `text` starts with `\"jobs\"` failed\n  left: \"ready: 3 jobs\"\n right: \"jobs\""},
    {"starts with, holds", BOTH(STARTS_WITH, text, "ready"), std::nullopt},
    {"ends with", BOTH(ENDS_WITH, text, "ready"),
     "assertion `text` ends with `\"ready\"` failed\n  left: \"ready: 3 jobs\"\n right: \"ready\""},
    {"ends with, holds", BOTH(ENDS_WITH, text, "jobs"), std::nullopt},
    {"matches", BOTH(MATCHES, text, "[0-9]{2}"),
     "assertion `text` matches `\"[0-9]{2}\"` failed\n  left: \"ready: 3 jobs\"\n right: \"[0-9]{2}\""},
    {"matches somewhere, holds", BOTH(MATCHES, text, "[0-9] jobs"), std::nullopt},
    {"matches, anchored", BOTH(MATCHES, text, "^jobs"),
     "assertion `text` matches `\"^jobs\"` failed\n  left: \"ready: 3 jobs\"\n right: \"^jobs\""},
    {"matches no regular expression", BOTH(MATCHES, text, "("),
     "assertion `text` matches `\"(\"` failed\n  left: \"ready: 3 jobs\"\n right: \"(\"\n error: invalid regular "
     "expression: " +
         regex_error_text("(")},
    {"texts equal", BOTH(TEXT_EQ, two_lines, other_lines),
     "assertion `two_lines == other_lines` failed\n  left: \"alpha\\nbeta gamma\\n\"\n right: "
     "\"alpha\\nbetaXgamma\\n\"\n first difference at line 2, column 5:\n  left line: \"beta gamma\"\n right line: "
     "\"betaXgamma\"\n                  ^"},
    {"texts equal, hold", BOTH(TEXT_EQ, two_lines, std::string("alpha\nbeta gamma\n")), std::nullopt},
    // what is thrown
    {"throws", BOTH(THROWS, returns_one()),
     "assertion `returns_one()` throws failed\n expected: an exception\n   thrown: nothing"},
    {"throws, holds", BOTH(THROWS, throws_int()), std::nullopt},
    {"throws message, another message", BOTH(THROWS_MESSAGE, throws_derived(), std::runtime_error, "other"),
     "assertion `throws_derived()` throws `std::runtime_error` with message \"other\" failed\n expected: "
     "std::runtime_error: \"other\"\n   thrown: (anonymous namespace)::Derived: \"derived\""},
    {"throws message, another type", BOTH(THROWS_MESSAGE, throws_int(), std::runtime_error, "x"),
     "assertion `throws_int()` throws `std::runtime_error` with message \"x\" failed\n expected: "
     "std::runtime_error: \"x\"\n   thrown: int"},
    {"throws message, nothing thrown", BOTH(THROWS_MESSAGE, returns_one(), std::exception, "x", "because"),
     "assertion `returns_one()` throws `std::exception` with message \"x\" failed: because\n expected: "
     "std::exception: \"x\"\n   thrown: nothing"},
    {"throws message, holds", BOTH(THROWS_MESSAGE, throws_derived(), std::exception, "derived"), std::nullopt},
    {"throws message, a part is not the message", BOTH(THROWS_MESSAGE, throws_derived(), std::exception, "rive"),
     "assertion `throws_derived()` throws `std::exception` with message \"rive\" failed\n expected: "
     "std::exception: \"rive\"\n   thrown: (anonymous namespace)::Derived: \"derived\""},
    {"throws containing", BOTH(THROWS_CONTAINING, throws_derived(), std::exception, "xyz"),
     "assertion `throws_derived()` throws `std::exception` containing \"xyz\" failed\n expected: std::exception "
     "containing \"xyz\"\n   thrown: (anonymous namespace)::Derived: \"derived\""},
    {"throws containing, holds", BOTH(THROWS_CONTAINING, throws_derived(), std::runtime_error, "rive"), std::nullopt},
    // ranges
    {"element by element", BOTH(RANGE_EQ, got, want),
     "assertion `got` equals `want` element by element failed\n  left: [1, 2, 3]\n right: [1, 2, 4]\n first "
     "difference at index 2: left 3, right 4\n lengths: left 3, right 3"},
    {"element by element, one is shorter", BOTH(RANGE_EQ, got, shorter),
     "assertion `got` equals `shorter` element by element failed\n  left: [1, 2, 3]\n right: [1, 2]\n first "
     "difference at index 2: left 3, right (none)\n lengths: left 3, right 2"},
    {"element by element, by value across signedness", BOTH(RANGE_EQ, negative, largest),
     "assertion `negative` equals `largest` element by element failed\n  left: [-1]\n right: [4294967295]\n first "
     "difference at index 0: left -1, right 4294967295\n lengths: left 1, right 1"},
    {"element by element, holds across containers", BOTH(RANGE_EQ, bag, (std::vector<long>{1, 1, 2})), std::nullopt},
    {"in any order", BOTH(UNORDERED_EQ, bag, other),
     "assertion `bag` equals `other` in any order failed\n  left: [1, 1, 2]\n right: [2, 1, 2]\n  left only: [1]\n "
     "right only: [2]"},
    {"in any order, holds", BOTH(UNORDERED_EQ, bag, shuffled), std::nullopt},
    {"contains all", BOTH(CONTAINS_ALL, bag, need),
     "assertion `bag` contains all of `need` failed\n  left: [1, 1, 2]\n right: [1, 1, 1]\n   missing: [1]"},
    {"contains all, holds", BOTH(CONTAINS_ALL, bag, (std::vector<int>{2, 1})), std::nullopt},
    // NaN equals nothing, itself included: it is always left over
    {"in any order, NaN against nothing", BOTH(UNORDERED_EQ, just_nan, no_doubles),
     "assertion `just_nan` equals `no_doubles` in any order failed\n  left: [nan]\n right: []\n  left only: [nan]\n "
     "right only: []"},
    {"in any order, two NaN more", BOTH(UNORDERED_EQ, nans_and_one, just_one),
     "assertion `nans_and_one` equals `just_one` in any order failed\n  left: [nan, nan, 1]\n right: [1]\n  left "
     "only: [nan, nan]\n right only: []"},
    {"in any order, NaN on both sides", BOTH(UNORDERED_EQ, just_nan, just_nan),
     "assertion `just_nan` equals `just_nan` in any order failed\n  left: [nan]\n right: [nan]\n  left only: "
     "[nan]\n right only: [nan]"},
    {"contains all, NaN is missing", BOTH(CONTAINS_ALL, just_one, just_nan),
     "assertion `just_one` contains all of `just_nan` failed\n  left: [1]\n right: [nan]\n   missing: [nan]"},
    {"contains all, NaN beside", BOTH(CONTAINS_ALL, nans_and_one, just_one), std::nullopt},
    // what is left over stands where the first equal element stands
    {"in any order, left over after a pair", BOTH(UNORDERED_EQ, (std::vector<int>{1, 2, 1}), (std::vector<int>{1})),
     "assertion `(std::vector<int>{1, 2, 1})` equals `(std::vector<int>{1})` in any order failed\n  left: [1, 2, 1]\n "
     "right: [1]\n  left only: [1, 2]\n right only: []"},
    // sides that live only as long as the check's statement, as an element
    // of a container returned by value does
    {"equal, a side in a temporary, holds", BOTH(EQ, lent_int(4).value(), 4), std::nullopt},
    {"equal, a side in a temporary", BOTH(EQ, lent_int(4).value(), 5),
     "assertion `left == right` failed\n  left: 4\n right: 5"},
    // (read after its end, the side would equal the wiped value: a false pass)
    {"equal, a side in a temporary, to what it becomes", BOTH(EQ, lent_int(4).value(), -999),
     "assertion `left == right` failed\n  left: 4\n right: -999"},
    {"equal, a text in a temporary", BOTH(EQ, lent_text("x").value(), "x"), std::nullopt},
    {"not equal, a side in a temporary", BOTH(NE, lent_int(4).value(), -999), std::nullopt},
    {"less, a side in a temporary", BOTH(LT, 3, lent_int(4).value()), std::nullopt},
    {"greater or equal, a side in a temporary", BOTH(GE, lent_int(4).value(), 5),
     "assertion `lent_int(4).value() >= 5` failed\n  left: 4\n right: 5"},
    {"close, sides and tolerances in temporaries",
     BOTH(CLOSE, lent_double(1.0).value(), 1.25, lent_double(0).value(), lent_double(0.5).value()), std::nullopt},
    {"close, a side in a temporary", BOTH(CLOSE, lent_double(1.0).value(), 1.5, 0, 0.25),
     "assertion `lent_double(1.0).value()` close to `1.5` failed\n  left: 1\n right: 1.5\n  diff: 0.5\n limit: 0.25 "
     "(relative 0, absolute 0.25)"},
    {"throws message, a text in a temporary", BOTH(THROWS_MESSAGE, throws_derived(), std::exception, lent_text("derived").value()),
     std::nullopt},
    {"throws message, a text built in place",
     BOTH(THROWS_MESSAGE, throws_derived(), std::exception, std::string("de") + std::string(20, 'r').substr(19) + "ived"),
     std::nullopt},
    {"throws containing, a text in a temporary",
     BOTH(THROWS_CONTAINING, throws_derived(), std::runtime_error, lent_text("rive").value()), std::nullopt},
    {"throws message, a text in a temporary, another message",
     BOTH(THROWS_MESSAGE, throws_derived(), std::exception, lent_text("other").value()),
     "assertion `throws_derived()` throws `std::exception` with message \"other\" failed\n expected: "
     "std::exception: \"other\"\n   thrown: (anonymous namespace)::Derived: \"derived\""},
    // floating point
    {"within ULPs", BOTH(WITHIN_ULPS, one, two_up, 1),
     "assertion `one` within `1` ULPs of `two_up` failed\n  left: 1\n right: 1.0000000000000004\n  ulps: 2 apart, at "
     "most 1"},
    {"within ULPs, holds", BOTH(WITHIN_ULPS, one, two_up, 2), std::nullopt},
    // a long double counts as one, and a double beside it too
    {"within ULPs, long doubles", BOTH(WITHIN_ULPS, long_one, long_two_up, 1),
     "assertion `long_one` within `1` ULPs of `long_two_up` failed\n  left: 1\n right: " +
         runner::debug_form(long_two_up) + "\n  ulps: 2 apart, at most 1"},
    {"within ULPs, long doubles, hold", BOTH(WITHIN_ULPS, long_one, long_two_up, 2), std::nullopt},
    {"within ULPs, a long double and a double", BOTH(WITHIN_ULPS, long_one, one, 0), std::nullopt},
    {"within ULPs, NaN", BOTH(WITHIN_ULPS, nan, nan, 4),
     "assertion `nan` within `4` ULPs of `nan` failed\n  left: nan\n right: nan\n  ulps: NaN is near nothing"},
};

// Needs no set-up of its own: the row supplies everything, and run_in_case gives each body a fresh
// case.
class BothFamilies : public ::testing::TestWithParam<Row> {};

// A row with a message must fail in both families, and one without must hold in both. The two
// forms run in separate cases, so the failures, the output and the stopped flag of one cannot be
// mistaken for the other's.
TEST_P(BothFamilies, StopOrGoOnWithTheSameMessage) {
    const Row& row = GetParam();
    // Set by the statement after each check, these show whether control came back from it,
    // independently of what run_in_case reports as stopped.
    bool after_stopping = false, after_going_on = false;
    // The body is wrapped so that the flag is set after the row's check; a stopping check that
    // fails leaves the lambda before that line.
    auto stopping = run_in_case([&] {
        row.stops();
        after_stopping = true;
    });
    auto going_on = run_in_case([&] {
        row.goes_on();
        after_going_on = true;
    });
    if (!row.message) {
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(stopping.failures.empty()) << stopping.failures.front().text;
        EXPECT_TRUE(going_on.failures.empty()) << going_on.failures.front().text;
        // A check that holds must return control in either family, the stopping one included.
        EXPECT_TRUE(after_stopping && after_going_on);
        return;
    }
    // Fatal, because the lines below read failures[0]; it also refuses a check that records its
    // failure twice.
    ASSERT_EQ(stopping.failures.size(), 1u);
    EXPECT_EQ(stopping.failures[0].text, *row.message);
    EXPECT_TRUE(stopping.stopped);
    // Together with stopped, this proves that the body really ended at the check rather than
    // merely being marked so.
    EXPECT_FALSE(after_stopping);
    ASSERT_EQ(going_on.failures.size(), 1u);
    EXPECT_EQ(going_on.failures[0].text, *row.message);
    // The going-on form records its failure and yet leaves the case running to the end of its
    // body.
    EXPECT_FALSE(going_on.stopped);
    EXPECT_TRUE(after_going_on);
    // Each failure left its block, with its location, in the output.
    for (const auto* ran : {&stopping, &going_on}) {
        // The bodies print nothing themselves, so the captured output must be exactly the one
        // failure block, with nothing before or after it.
        EXPECT_EQ(ran->output, ran->failures[0].block);
        // The search ends at the colon before the line number, so rows can be added or moved
        // freely; moving or renaming this source file does change the text.
        EXPECT_NE(ran->output.find("panicked at tests/unit/check_forms_test.cpp:"), std::string::npos);
        EXPECT_NE(ran->output.find(*row.message), std::string::npos);
    }
}

// The generator turns each description into the kind of name GoogleTest accepts: "contains, holds"
// becomes "contains__holds". Names must be unique within the suite, or GoogleTest refuses to run.
INSTANTIATE_TEST_SUITE_P(EveryForm, BothFamilies, ::testing::ValuesIn(rows), [](const auto& info) {
    std::string name;
    // std::isalnum is undefined for negative values other than EOF, so a char, which may be
    // signed, goes through unsigned char first.
    for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// Where two texts first differ, and the caret under it: the column counts
// characters, escapes and cut-off parts move the caret with the text.
TEST(TextDifference, LineColumnAndCaret) {
    // A hundred characters is more than the 30 shown before a difference and the 40 shown from it
    // on, so one string serves to test the cut at either end.
    const std::string long_prefix(100, 'a');
    // The part before the closing line's text, ` right line: "`, takes 14 places, so the caret for
    // column c follows 13 + c spaces: 17 for column 4. An escape such as \t fills two places for
    // one character and moves the caret one further. Where the start is cut off, the dots add
    // three: 14 + 3 + 30 shown characters make the 47 spaces in the row for column 101.
    struct {
        std::string left, right;
        std::string from_first_difference;
    } cases[] = {
        {"abc", "abcd",
         "first difference at line 1, column 4:\n  left line: \"abc\"\n right line: \"abcd\"\n                 ^"},
        {"gr\xC3\xB6\xC3\x9F" "e x", "gr\xC3\xB6\xC3\x9F" "e y",
         "first difference at line 1, column 7:\n  left line: \"gr\xC3\xB6\xC3\x9F" "e x\"\n right line: "
         "\"gr\xC3\xB6\xC3\x9F" "e y\"\n                    ^"},
        // Two characters that share their first byte differ as wholes.
        {"\xC3\xA9", "\xC3\xA8",
         "first difference at line 1, column 1:\n  left line: \"\xC3\xA9\"\n right line: \"\xC3\xA8\"\n              ^"},
        {"a\tb", "a\tc", "first difference at line 1, column 3:\n  left line: \"a\\tb\"\n right line: \"a\\tc\"\n                 ^"},
        {"x\ny\nzz", "x\ny\nzq", "first difference at line 3, column 2:\n  left line: \"zz\"\n right line: \"zq\"\n               ^"},
        {"one\n", "one\ntwo", "first difference at line 2, column 1:\n  left line: \"\"\n right line: \"two\"\n              ^"},
        // A long line is shown from 30 characters before the difference.
        {long_prefix + "X", long_prefix + "Y",
         "first difference at line 1, column 101:\n  left line: ...\"" + std::string(30, 'a') + "X\"\n right line: ...\"" +
             std::string(30, 'a') + "Y\"\n" + std::string(47, ' ') + "^"},
        // ... and to 40 characters after it.
        {"X" + long_prefix, "Y" + long_prefix,
         "first difference at line 1, column 1:\n  left line: \"X" + std::string(39, 'a') + "\"...\n right line: \"Y" +
             std::string(39, 'a') + "\"...\n              ^"},
    };
    for (const auto& c : cases) {
        // The names "l" and "r" stand for the source text of the two sides and give the claim its
        // wording; a result with no value would mean that the texts are equal.
        auto claim = runner::text_difference("l", "r", c.left, c.right);
        ASSERT_TRUE(claim.has_value()) << c.left;
        EXPECT_EQ(claim->claim, "`l == r`");
        const std::string details = claim->details;
        // Everything before the heading shows both texts whole and quoted, even where the line
        // excerpts further down are shortened.
        EXPECT_EQ(details.substr(0, details.find("\n first difference")),
                  "\n  left: " + runner::quoted(c.left) + "\n right: " + runner::quoted(c.right));
        // Searching without the leading newline makes the compared part start at the word "first",
        // as the table's strings do.
        EXPECT_EQ(details.substr(details.find("first difference")), c.from_first_difference);
    }
    // Equal texts give no claim, which is how these functions say that a check holds.
    EXPECT_FALSE(runner::text_difference("l", "r", "same", "same").has_value());
}

// ULPs are counted across zero, in floats when both sides are floats.
TEST(WithinUlps, Distances) {
    // The smallest positive value is one step from zero, so -smallest and smallest lie two apart:
    // allowing 2 must hold and allowing 1 must fail.
    const double smallest = std::numeric_limits<double>::denorm_min();
    const float smallest_float = std::numeric_limits<float>::denorm_min();
    const double inf = std::numeric_limits<double>::infinity();
    // Each claim is computed while the table is built. The fourth argument is the limit as source
    // text, for the message, and the last is the limit itself. Infinity counts as the step after
    // the largest finite value, whereas the two infinities are far more than 1000 apart.
    struct {
        const char* what;
        std::optional<runner::Claim> claim;
        bool holds;
    } cases[] = {
        {"equal", runner::within_ulps("l", "r", "0", 0.1, 0.1, 0), true},
        {"+0 and -0", runner::within_ulps("l", "r", "0", 0.0, -0.0, 0), true},
        {"next double", runner::within_ulps("l", "r", "1", 1.0, std::nextafter(1.0, 2.0), 1), true},
        {"next double, none allowed", runner::within_ulps("l", "r", "0", 1.0, std::nextafter(1.0, 2.0), 0), false},
        {"across zero", runner::within_ulps("l", "r", "2", -smallest, smallest, 2), true},
        {"across zero, one short", runner::within_ulps("l", "r", "1", -smallest, smallest, 1), false},
        {"largest to infinity", runner::within_ulps("l", "r", "1", std::numeric_limits<double>::max(), inf, 1), true},
        {"infinities apart", runner::within_ulps("l", "r", "1000", -inf, inf, 1000), false},
        {"floats count as floats", runner::within_ulps("l", "r", "1", 1.0f, std::nextafter(1.0f, 2.0f), 1), true},
        {"floats across zero", runner::within_ulps("l", "r", "2", -smallest_float, smallest_float, 2), true},
        // A float beside a double is counted in doubles, where they lie far apart.
        {"a float and a double", runner::within_ulps("l", "r", "1", 0.1f, 0.1, 1), false},
        {"NaN", runner::within_ulps("l", "r", "99", nan, 1.0, 99), false},
    };
    // No claim means within the limit, so the sense is inverted before it is compared with holds.
    for (const auto& c : cases) EXPECT_EQ(!c.claim.has_value(), c.holds) << c.what;
}

// A long double is counted in its own representable values, whatever its
// width: n steps of nextafter from each start are n apart, not n - 1, across
// the smallest normal value, a binade's edge, zero and up to infinity.
TEST(WithinUlps, LongDoublesCountTheirOwnSteps) {
    using limits = std::numeric_limits<long double>;
    const long double inf = limits::infinity();
    // Each walk goes from its start in nextafter steps in the direction of toward, which need not
    // be reached. Starting two steps below the largest value, for instance, step 2 arrives at the
    // largest and step 3 at infinity; starting at twice the smallest subnormal, the three steps
    // reach the smallest, zero and its negative.
    const struct {
        const char* what;
        long double from, toward;
    } walks[] = {
        {"above one", 1.0L, 2.0L},
        {"below one, across the binade", 1.0L, 0.0L},
        {"up from zero through the subnormals", 0.0L, 1.0L},
        {"down across the smallest normal", limits::min(), 0.0L},
        {"across zero", limits::denorm_min() * 2, -1.0L},
        {"negative, toward zero", -1.0L, 0.0L},
        {"to infinity", std::nextafter(std::nextafter(limits::max(), 0.0L), 0.0L), inf},
        {"huge, across a binade", std::ldexp(1.0L, 1000), 0.0L},
    };
    for (const auto& walk : walks) {
        // Carried from one step to the next while walk.from stays fixed, so after n rounds the
        // true distance is n by construction.
        long double to = walk.from;
        for (std::uint64_t steps = 1; steps <= 3; ++steps) {
            to = std::nextafter(to, walk.toward);
            EXPECT_FALSE(runner::within_ulps("l", "r", "n", walk.from, to, steps).has_value()) << walk.what << steps;
            // The same pair with its sides exchanged: the distance may not depend on which value
            // is larger.
            EXPECT_FALSE(runner::within_ulps("l", "r", "n", to, walk.from, steps).has_value()) << walk.what << steps;
            // Allowing one step fewer must fail, which pins the distance from below; the two calls
            // above pin it from above. On the first round this allows 0.
            auto short_by_one = runner::within_ulps("l", "r", "n", walk.from, to, steps - 1);
            // Fatal, since the claim is dereferenced right after.
            ASSERT_TRUE(short_by_one.has_value()) << walk.what << steps;
            // The count in the message must be exact too: at the third step the details end in "3
            // apart, at most 2".
            EXPECT_TRUE(short_by_one->details.ends_with("\n  ulps: " + std::to_string(steps) + " apart, at most " +
                                                        std::to_string(steps - 1)))
                << walk.what << short_by_one->details;
        }
    }
    // As the pair: apart, though no double tells them apart.
    if (limits::digits > std::numeric_limits<double>::digits) {
        // 1e-18 is far below half a double's spacing at 1 (about 1.1e-16), so in double the sum
        // would round back to 1. Only a long double with more digits can keep the two apart, hence
        // the condition.
        EXPECT_TRUE(runner::within_ulps("l", "r", "0", 1.0L, 1.0L + 1e-18L, 0).has_value());
    }
    // The two zeros compare equal, so they are zero steps apart although their sign bits differ.
    EXPECT_TRUE(runner::within_ulps("l", "r", "0", 0.0L, -0.0L, 0) == std::nullopt);
    EXPECT_TRUE(runner::within_ulps("l", "r", "9", limits::quiet_NaN(), 1.0L, 9).has_value());
    // Further apart than any count: the most that can be allowed is not enough.
    if (limits::digits > std::numeric_limits<double>::digits) {
        // From the lowest to the highest finite value, a wider long double has more steps than 64
        // bits can count. With the width of a double the count would fit and this limit would
        // hold, so the test is run only for wider types.
        auto far = runner::within_ulps("l", "r", "n", -limits::max(), limits::max(), UINT64_MAX);
        ASSERT_TRUE(far.has_value());
        // The message says "more than" the largest 64-bit number, so a distance past that range is
        // neither wrapped round to a small one nor given as exact.
        EXPECT_TRUE(far->details.ends_with("\n  ulps: more than 18446744073709551615 apart, at most "
                                           "18446744073709551615"))
            << far->details;
    }
}

}  // namespace
