// Cases that register themselves where they are defined, in any order and
// in any number of source files, instead of standing in a table:
//
//     TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }
//     TESTRUN_CASE(not_yet, runner::ignore("waits for the new parser")) { ... }
//
// `runner::test_main(argc, argv)` (or the `runner_main` library, which
// provides main) runs them sorted by name. Cases on a fixture, one per row
// of a table and one per type of a list register the same way
// (testrun/fixture.h, testrun/table_cases.h, testrun/typed_cases.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "testrun/case.h"
#include "testrun/case_attributes.h"
#include "testrun/source_location.h"

namespace runner {

// The descriptor of the case `name` with `body`, defined by a macro written
// at `where` whose name argument starts `name_offset` columns after it;
// kind unit unless an attribute says otherwise. Evaluated at compile time
// by TESTRUN_CASE, so the descriptors are constant data.
template <CaseAttribute... Attributes>
constexpr TestCase registered_case(std::string_view name, CaseBody::Plain body, SourceLocation where,
                                   std::size_t name_offset, const Attributes&... attributes) {
    // Without a column for the macro, none for the name either.
    const std::size_t name_col = where.column() == 0 ? 0 : where.column() + name_offset;
    TestCase desc{.name = name,
                  .source_path = where.file_name(),
                  .start_line = where.line(),
                  .start_col = name_col,
                  .end_line = where.line(),
                  .end_col = name_col == 0 ? 0 : name_col + name.size(),
                  .kind = CaseKind::unit,
                  .body = body};
    (attributes.apply(desc), ...);
    // Expecting a failure is judged in the case's own process, an ending
    // after it: one case cannot have both.
    if (std::is_constant_evaluated() && desc.expected_failure.kind != ExpectedFailure::Kind::no &&
        desc.expected_death.expected())
        refused::a_case_expects_a_failure_or_the_end_of_its_process_not_both();
    // Whatever attribute set them: a registration made while compiling
    // stops here, one made at start-up (a table) is refused by the run.
    if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < desc.tag_count; ++i)
            if (!is_valid_tag(desc.tags[i])) refused::a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot();
        if (!desc.exclusive_group.empty() && !is_valid_tag(desc.exclusive_group))
            refused::a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot();
    }
    return desc;
}

// One entry in the process's list of registered cases: one case, or the
// cases one registration generated (table rows, a type list). Constructing
// it links it in with two stores and no allocation, so it is safe at any
// point of static initialisation and cheap for many thousand cases. The
// entry and its descriptors must live as long as the list is read (static
// objects of the macros).
class CaseRegistration {
public:
    explicit CaseRegistration(const TestCase& desc) noexcept;
    explicit CaseRegistration(std::span<const TestCase> descs) noexcept;
    // A registration that made no case (a table without rows, an empty type
    // list): `prototype` names it and its place, so that the start-up can
    // refuse it instead of passing without a word.
    struct MadeNone {
        const TestCase* prototype;
    };
    explicit CaseRegistration(MadeNone none) noexcept;

    CaseRegistration(const CaseRegistration&) = delete;
    CaseRegistration& operator=(const CaseRegistration&) = delete;

private:
    friend std::vector<const TestCase*> registered_cases();
    friend std::vector<std::string> registrations_that_made_none();

    std::span<const TestCase> descs_;
    const TestCase* made_none_ = nullptr;
    const CaseRegistration* next_;
};

// Every case registered so far, in no particular order (it follows link and
// initialisation order).
std::vector<const TestCase*> registered_cases();

// The problems that refuse the set, none when every registration made a
// case: one per registration that made none ("'NAME' at FILE:LINE:COL makes
// no case: ..."), sorted, so that they read the same whatever the link
// order. A table that may be empty on purpose says so with
// runner::allow_empty() and is not among them.
std::vector<std::string> registrations_that_made_none();

// Sorts `cases` by name (byte order). Returns empty, or the one problem that
// refuses the set: a name registered twice, with both positions (generated
// names that collide within one registration name its one place twice, and
// say so).
std::string sort_registered_cases(std::vector<const TestCase*>& cases);

}  // namespace runner

// Defines and registers the case `name`; the braced body follows. Optional
// attributes after the name: runner::ignore(), runner::ignore("reason"),
// runner::expect_failure(), runner::expect_failure("text"),
// runner::kind(runner::CaseKind::integration), runner::tags<"slow", "net">(),
// runner::serial(), runner::exclusive("port"), runner::expect_exit(3),
// runner::expect_signal(SIGABRT, "text"); an attribute of one's own is a
// type with `constexpr void apply(runner::TestCase&) const`. The recorded
// column is that of the name when it follows the parenthesis directly. The
// three names it defines have distinct prefixes, so no two case names can
// make the same one.
#define TESTRUN_CASE RUNNER_WRITTEN_AT_ RUNNER_TESTRUN_CASE_
#define RUNNER_TESTRUN_CASE_(name, ...)                                                           \
    testrun_at_##name{};                                                                          \
    static void testrun_body_##name();                                                            \
    static constexpr ::runner::TestCase testrun_desc_##name = ::runner::registered_case(          \
        #name, testrun_body_##name, testrun_at_##name.in(__FILE__),                               \
        sizeof("TESTRUN_CASE(") - 1 __VA_OPT__(, ) __VA_ARGS__);                                  \
    [[maybe_unused]] static const ::runner::CaseRegistration testrun_link_##name{testrun_desc_##name}; \
    static void testrun_body_##name()
