// Cases made by table rows, type lists and fixtures: the names they get,
// the descriptors they make, and the bodies those run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "tests/support/in_case.h"
#include "runner/case_name.h"
#include "runner/check.h"
#include "runner/fixture.h"
#include "runner/registry.h"
#include "runner/skip.h"
#include "runner/table_cases.h"
#include "runner/typed_cases.h"

namespace {

// ---- the name rule

TEST(CaseNames, PartKeepsOnlySafeCharacters) {
    // The text column is a row's or a type's shown form and the part column is what may stand in a
    // case name. Each run of other characters becomes one underscore, and such a run at either end
    // vanishes: in "(1, 2, 3)" the brackets go and each ", " turns into "_", which gives "1_2_3".
    const struct {
        const char* text;
        const char* part;
    } rows[] = {
        {"(1, 2, 3)", "1_2_3"},
        {"(-1, 1, 0)", "-1_1_0"},
        {"\"hello world\"", "hello_world"},
        {"unsigned long", "unsigned_long"},
        {"std::vector<int>", "std_vector_int"},
        {"0.5", "0.5"},
        {"already_safe-1.2", "already_safe-1.2"},
        // The ends of the kept ranges stay; their neighbours outside do not.
        {"/09:@AZ[`az{", "09_AZ_az"},
        {"(9, 99)", "9_99"},
        {"_kept_underscores_", "_kept_underscores_"},  // only replaced runs are dropped at the ends
        {"a/b\\c:d*e?f\"g<h>i|j;k", "a_b_c_d_e_f_g_h_i_j_k"},
        {"tab\there\nnewline", "tab_here_newline"},
        {"\xc3\xa4rger", "rger"},  // bytes of other characters are dropped like any other
        {"\"\"", ""},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(runner::case_name_part(row.text), row.part) << row.text;
}

TEST(CaseNames, EmptyPartIsReplacedByTheIndex) {
    // The index 4 is ignored while the part has text. It stands in only for an empty part, so the
    // name never ends in a bare slash.
    EXPECT_EQ(runner::generated_case_name("adds", "1_2_3", 4), "adds/1_2_3");
    EXPECT_EQ(runner::generated_case_name("adds", "", 4), "adds/4");
}

// ---- registered tables, types and fixtures of this file

const runner::TestCase* registered(std::string_view name) {
    // Filled on the first call and kept for the process. Call this only from running tests: a call
    // during start-up could freeze a list that lacks cases registered later.
    static const std::vector<const runner::TestCase*> cases = runner::registered_cases();
    // The whole name must match, base name and suffix together. A miss gives null, so callers
    // check the result before they read it.
    auto at = std::find_if(cases.begin(), cases.end(), [&](const runner::TestCase* c) { return c->name == name; });
    return at == cases.end() ? nullptr : *at;
}

// What the last body that ran saw.
std::string seen;

// The third row has an empty text. Its quotes, comma and brackets form one run at the end, which
// is dropped, so the name's part is just "3".
const std::tuple<int, std::string> mixed_rows[] = {{1, "one"}, {2, "two words"}, {3, ""}};

// Must stay on the line directly above the macro. Anything put between them, even a comment, moves
// the macro but not this value, and the start_line check fails.
const std::size_t table_line = __LINE__ + 1;
TESTRUN_TABLE_CASE(generated_test_rows, mixed_rows, row, runner::kind(runner::CaseKind::integration),
                   runner::ignore("later")) {
    // Joins the raw fields with a colon, so the result differs from the case name: row 2 gives
    // "2:two words" while its name ends in "2_two_words". The test can then tell the value from
    // the name.
    seen = std::to_string(std::get<0>(row)) + ":" + std::get<1>(row);
}

// Here the name comes from the row and not from its value, and the body receives the plain int.
// The empty third name leaves nothing to keep, so that case takes its index, 2.
const runner::Row<int> named_rows[] = {{"first", 10}, {"second one", 20}, {"", 30}};
TESTRUN_TABLE_CASE(generated_test_named, named_rows, value) { seen = std::to_string(value); }

// A range that is no array, made when the program starts.
const std::vector<double> doubles = {0.5, 0.25};
// The vector is defined above the table in the same file, so it is already filled when the table
// is set up. Moving it below would break that order.
TESTRUN_TABLE_CASE(generated_test_vector, doubles, value) { seen = std::to_string(value); }

TEST(TableCases, OneDescriptorPerRowNamedAfterItsValue) {
    const char* names[] = {"generated_test_rows/1_one", "generated_test_rows/2_two_words", "generated_test_rows/3"};
    for (const char* name : names) {
        const runner::TestCase* desc = registered(name);
        ASSERT_NE(desc, nullptr) << name;
        // Every row stands where the macro does, with its attributes.
        EXPECT_EQ(desc->source_path, "tests/unit/generated_cases_test.cpp");
        EXPECT_EQ(desc->start_line, table_line);
        // Columns count from 1: the macro's name and bracket take 19 characters, so the base name
        // starts at 20.
        EXPECT_EQ(desc->start_col, 20u);  // the base name, right after "TESTRUN_TABLE_CASE("
        // The end column is one past the base name, 20 + 19 = 39. The row's suffix is not in the
        // source and does not count, so all three rows share this range.
        EXPECT_EQ(desc->end_col, 20u + std::string_view("generated_test_rows").size());
        EXPECT_EQ(desc->kind, runner::CaseKind::integration);
        EXPECT_TRUE(desc->ignore);
        EXPECT_EQ(desc->ignore_message, "later");
    }
}

TEST(TableCases, EachBodyRunsItsOwnRow) {
    const struct {
        const char* name;
        const char* seen;
    } rows[] = {
        {"generated_test_rows/1_one", "1:one"},
        {"generated_test_rows/2_two_words", "2:two words"},
        {"generated_test_rows/3", "3:"},
        {"generated_test_named/first", "10"},
        {"generated_test_named/second_one", "20"},
        {"generated_test_named/2", "30"},  // a name that keeps nothing: the index
        {"generated_test_vector/0.5", "0.500000"},
        {"generated_test_vector/0.25", "0.250000"},
    };
    for (const auto& row : rows) {
        const runner::TestCase* desc = registered(row.name);
        ASSERT_NE(desc, nullptr) << row.name;
        // The string is shared by the table and type bodies. Without the reset, a body that wrote
        // nothing could pass on what an earlier one left.
        seen.clear();
        EXPECT_EQ(desc->body(), std::nullopt);
        EXPECT_EQ(seen, row.seen) << row.name;
    }
}

// Rows whose debug form shows an address: it changes at every launch of a
// position-independent executable, so the names are the rows' indexes. A C
// string is a text, not an address.
int twice(int x) { return 2 * x; }
int negated(int x) { return -x; }
// Called with 3, the two functions give 6 and -3, so a body bound to the wrong row would show.
int (*const operations[])(int) = {&twice, &negated};
TESTRUN_TABLE_CASE(generated_test_functions, operations, op) { seen = std::to_string(op(3)); }

const int numbers[] = {7, 8};
// One pointer inside the tuple is enough to give up the whole shown form: the readable "seven"
// does not reach the name, and the case is called "0". The pointers aim at a namespace-scope
// array, so they stay valid when the bodies run.
const std::tuple<std::string, const int*> labelled_pointers[] = {{"seven", &numbers[0]}, {"eight", &numbers[1]}};
TESTRUN_TABLE_CASE(generated_test_held_pointers, labelled_pointers, row) {
    seen = std::get<0>(row) + ":" + std::to_string(*std::get<1>(row));
}

const std::vector<std::shared_ptr<int>> shared_numbers = {std::make_shared<int>(5), std::make_shared<int>(6)};
TESTRUN_TABLE_CASE(generated_test_smart_pointers, shared_numbers, number) { seen = std::to_string(*number); }

// The second row holds no pointer and so no address, yet it is named by its index as well.
const std::vector<std::optional<const int*>> maybe_pointers = {&numbers[0], std::nullopt};
TESTRUN_TABLE_CASE(generated_test_optional_pointers, maybe_pointers, maybe) {
    // The first star opens the optional and the second follows the pointer, so the emptiness test
    // has to come first.
    seen = maybe ? std::to_string(**maybe) : "none";
}

// The outer braces make the table and the inner ones its single row, a list of two pointers. The
// body therefore runs once and sees a size of 2.
const std::vector<std::vector<const int*>> pointer_lists = {{&numbers[0], &numbers[1]}};
TESTRUN_TABLE_CASE(generated_test_pointer_lists, pointer_lists, list) { seen = std::to_string(list.size()); }

const char* const words[] = {"alpha", "beta"};
TESTRUN_TABLE_CASE(generated_test_c_strings, words, word) { seen = word; }

TEST(TableCases, RowsThatShowAnAddressAreNamedByTheirIndex) {
    const struct {
        const char* name;
        const char* seen;
    } rows[] = {
        {"generated_test_functions/0", "6"},
        {"generated_test_functions/1", "-3"},
        {"generated_test_held_pointers/0", "seven:7"},
        {"generated_test_held_pointers/1", "eight:8"},
        {"generated_test_smart_pointers/0", "5"},
        {"generated_test_smart_pointers/1", "6"},
        {"generated_test_optional_pointers/0", "7"},
        {"generated_test_optional_pointers/1", "none"},
        {"generated_test_pointer_lists/0", "2"},
        {"generated_test_c_strings/alpha", "alpha"},
        {"generated_test_c_strings/beta", "beta"},
    };
    for (const auto& row : rows) {
        const runner::TestCase* desc = registered(row.name);
        ASSERT_NE(desc, nullptr) << row.name;
        seen.clear();
        EXPECT_EQ(desc->body(), std::nullopt);
        EXPECT_EQ(seen, row.seen) << row.name;
    }
}

// Table cases are registered like any other, so they are sorted and refused
// in the same way.
TEST(TableCases, CollidingRowsAreRefusedAtTheirOnePlace) {
    // Two different texts that both reduce to "a_b": the space in the first is replaced, the
    // underscore in the second is kept.
    const std::string_view rows[] = {"a b", "a_b"};
    const runner::SourceLocation here = runner::SourceLocation::current();
    // Registered for the rest of the process, as the macro's tables are.
    static const runner::TableCases<std::string_view> table([](const std::string_view&) {}, "twice", rows, here, 0);
    // Only this table's descriptors go into the list, so the refusal is about these two rows and
    // the other registered cases play no part.
    std::vector<const runner::TestCase*> cases;
    for (const runner::TestCase& desc : table.cases()) cases.push_back(&desc);
    // Both rows carry the one location taken above, so the message is expected to name the same
    // place twice.
    const std::string place = "tests/unit/generated_cases_test.cpp:" + std::to_string(here.line()) + ":" +
                              std::to_string(here.column());
    EXPECT_EQ(runner::sort_registered_cases(cases), "case 'twice/a_b' is registered twice: at " + place + " and at " +
                                                        place +
                                                        " (two generated cases of one registration: give them names "
                                                        "of their own)");
}

using number_types = runner::types<int, unsigned long, runner::named_type<std::string, "text">>;

// Tied to the next line like the table's line constant: keep the macro directly below.
const std::size_t typed_line = __LINE__ + 1;
TESTRUN_TYPED_CASE(generated_test_types, number_types, T, runner::expect_failure("boom")) {
    // The spelling of this name is left to the implementation, so the test compares it with the
    // same call on the expected type and not with a fixed text.
    seen = typeid(T).name();
}

TEST(TypedCases, OneCasePerTypeNamedAfterIt) {
    const struct {
        const char* name;
        // A reference, because type_info cannot be copied. The object that typeid refers to lives
        // until the program ends.
        const std::type_info& type;
    } rows[] = {
        {"generated_test_types/int", typeid(int)},
        {"generated_test_types/unsigned_long", typeid(unsigned long)},
        {"generated_test_types/text", typeid(std::string)},
    };
    for (const auto& row : rows) {
        const runner::TestCase* desc = registered(row.name);
        ASSERT_NE(desc, nullptr) << row.name;
        EXPECT_EQ(desc->start_line, typed_line);
        EXPECT_EQ(desc->start_col, 20u);  // right after "TESTRUN_TYPED_CASE("
        EXPECT_EQ(desc->expected_failure.text, "boom");
        seen.clear();
        // Called directly, so the expected failure "boom" is not judged here. The body returns
        // normally and only the type it saw is compared.
        desc->body();
        EXPECT_EQ(seen, row.type.name()) << row.name;
    }
}

// ---- fixtures

std::vector<std::string> steps;

// Logs its own making and destruction, so the order of entries in the shared list shows when the
// fixture lived. Bodies read the value member by its bare name.
struct Recorder {
    Recorder() { steps.push_back("made"); }
    ~Recorder() { steps.push_back("destroyed"); }
    int value = 7;
};

struct WithSetUp : Recorder {
protected:
    // Protected, as a fixture's helpers often are: still called.
    void set_up() {
        steps.push_back("set up");
        // Passes only on a freshly made fixture. A second set-up of the same object would find 8
        // and be refused, and the body seeing 8 proves that set-up ran before it.
        CHECK_MSG(value == 7, "set-up refused");
        value = 8;
    }
};

struct RefusingSetUp : Recorder {
    void set_up() {
        // Logged before the check fails, so the list shows that set-up began even though the body
        // never follows.
        steps.push_back("set up");
        CHECK_MSG(false, "set-up refused");
    }
};

struct SkippingSetUp : Recorder {
    // Leaves by an exception before anything is logged, so only the base's "made" and "destroyed"
    // remain.
    void set_up() { runner::skip("not here"); }
};

struct RefusingConstructor {
    // Does not derive from the recorder and throws before an object exists, so nothing is logged
    // and there is nothing to destroy.
    RefusingConstructor() { throw std::runtime_error("cannot make it"); }
};

// Has to sit directly above the first fixture case, whose line the descriptor test compares with
// this value.
const std::size_t fixture_line = __LINE__ + 1;
TESTRUN_FIXTURE_CASE(Recorder, fixture_test_passes) { steps.push_back("body sees " + std::to_string(value)); }
TESTRUN_FIXTURE_CASE(WithSetUp, fixture_test_set_up_first) { steps.push_back("body sees " + std::to_string(value)); }
TESTRUN_FIXTURE_CASE(WithSetUp, fixture_test_fails) {
    steps.push_back("body");
    CHECK_MSG(false, "body failed");
}
TESTRUN_FIXTURE_CASE(WithSetUp, fixture_test_throws) {
    steps.push_back("body");
    throw std::runtime_error("body threw");
}
// This body and the two after it must not run. If one did, its "body" entry would make the list
// differ from the expected steps.
TESTRUN_FIXTURE_CASE(RefusingSetUp, fixture_test_refused) { steps.push_back("body"); }
TESTRUN_FIXTURE_CASE(SkippingSetUp, fixture_test_skipped) { steps.push_back("body"); }
TESTRUN_FIXTURE_CASE(RefusingConstructor, fixture_test_unmade) { steps.push_back("body"); }

// Runs the case's body; what ended it.
std::string run_body(std::string_view name) {
    const runner::TestCase* desc = registered(name);
    // A text of its own makes a missing case fail the comparison with a clear message instead of
    // reading through a null pointer.
    if (!desc) return "not registered";
    std::string ended;
    // Run as a case in flight, where a failed check stops the case.
    support::run_in_case([&] {
        // Unwinding destroys the fixture before a handler runs, so "destroyed" is already logged
        // when the ending is noted. The check and skip handlers come ahead of the general one, so
        // those endings keep their own prefix.
        try {
            desc->body();
            ended = "returned";
        } catch (const runner::CheckFailure& failure) {
            ended = "check: " + failure.message;
        } catch (const runner::SkipCase& skip) {
            ended = "skip: " + skip.reason;
        } catch (const std::exception& e) {
            ended = std::string("exception: ") + e.what();
        }
    });
    return ended;
}

TEST(FixtureCases, FixtureLivesAroundTheBodyOnEveryPath) {
    const struct {
        const char* name;
        const char* ended;
        // Hides the shared list of the same name only inside this struct. In the loop, row.steps
        // is what is expected and the bare name is what happened.
        std::vector<std::string> steps;
    } rows[] = {
        {"fixture_test_passes", "returned", {"made", "body sees 7", "destroyed"}},
        {"fixture_test_set_up_first", "returned", {"made", "set up", "body sees 8", "destroyed"}},
        {"fixture_test_fails", "check: body failed", {"made", "set up", "body", "destroyed"}},
        {"fixture_test_throws", "exception: body threw", {"made", "set up", "body", "destroyed"}},
        // A set-up that fails or skips: no body.
        {"fixture_test_refused", "check: set-up refused", {"made", "set up", "destroyed"}},
        {"fixture_test_skipped", "skip: not here", {"made", "destroyed"}},
        {"fixture_test_unmade", "exception: cannot make it", {}},
    };
    for (const auto& row : rows) {
        // The order matters: empty the shared list, run the body, which fills it, and only then
        // compare.
        steps.clear();
        EXPECT_EQ(run_body(row.name), row.ended) << row.name;
        EXPECT_EQ(steps, row.steps) << row.name;
    }
}

TEST(FixtureCases, DescriptorNamesTheCaseWhereItStands) {
    const runner::TestCase* desc = registered("fixture_test_passes");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->start_line, fixture_line);
    // After "TESTRUN_FIXTURE_CASE(Recorder, ".
    EXPECT_EQ(desc->start_col, 32u);
    // A fixture case has no suffix, so the registered name is exactly the text in the source: 32 +
    // 19 = 51, one past its last character.
    EXPECT_EQ(desc->end_col, 32u + desc->name.size());
    EXPECT_EQ(desc->kind, runner::CaseKind::unit);
}

}  // namespace
