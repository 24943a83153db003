// Cases that register themselves where they are defined, in any order and
// in any number of source files, instead of standing in a table:
//
//     TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }
//     TESTRUN_CASE(not_yet, runner::ignore("waits for the new parser")) { ... }
//
// `runner::test_main(argc, argv)` (or the `runner_main` library, which
// provides main) runs them sorted by name.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case.h"
#include "runner/case_attributes.h"

namespace runner {

// One registered case. Constructing it links it into the process's list,
// which costs a few stores and allocates nothing, so it is safe at any point
// of static initialisation and cheap for many thousand cases. The object
// must live as long as the list is read (registrations are static objects).
class CaseRegistration {
public:
    // The case `name` with `body`, defined by a macro written at `where`
    // whose name argument starts `name_offset` columns after it; kind unit
    // unless an attribute says otherwise.
    template <CaseAttribute... Attributes>
    CaseRegistration(std::string_view name, CaseBody::Plain body, std::source_location where,
                     std::size_t name_offset, const Attributes&... attributes) noexcept
        : desc_(describe(name, body, where, name_offset)) {
        (attributes.apply(desc_), ...);
        link();
    }

    CaseRegistration(const CaseRegistration&) = delete;
    CaseRegistration& operator=(const CaseRegistration&) = delete;

    const TestCase& desc() const { return desc_; }

private:
    friend std::vector<TestCase> registered_cases();

    static TestCase describe(std::string_view name, CaseBody::Plain body, std::source_location where,
                             std::size_t name_offset) noexcept;
    void link() noexcept;

    TestCase desc_;
    const CaseRegistration* next_ = nullptr;
};

// Every case registered so far, in no particular order (it follows link and
// initialisation order).
std::vector<TestCase> registered_cases();

// Sorts `cases` by name (byte order). Returns empty, or the one problem that
// refuses the set: a name registered twice, with both positions.
std::string sort_registered_cases(std::vector<TestCase>& cases);

}  // namespace runner

// Defines and registers the case `name`; the braced body follows. Optional
// attributes after the name: runner::ignore(), runner::ignore("reason"),
// runner::expect_failure(), runner::expect_failure("text"),
// runner::kind(runner::CaseKind::integration). The recorded column is that of
// the name when it follows the parenthesis directly.
#define TESTRUN_CASE(name, ...)                                                                   \
    static void testrun_case_##name();                                                            \
    [[maybe_unused]] static const ::runner::CaseRegistration testrun_registration_##name{         \
        #name, testrun_case_##name, std::source_location::current(),                              \
        sizeof("TESTRUN_CASE(") - 1 __VA_OPT__(, ) __VA_ARGS__};                                  \
    static void testrun_case_##name()
