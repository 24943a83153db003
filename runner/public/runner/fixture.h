// Cases defined on a fixture: a type whose object is made before the case's
// body and destroyed after it, on every path (passed, failed check,
// exception, skip):
//
//     struct Account {
//         Account() : ledger(open_ledger()) {}   // set-up that may fail
//         void set_up() { CHECK(ledger.empty()); }  // optional second step
//         ~Account() { ledger.close(); }          // tear-down
//         Ledger ledger;
//     };
//     TESTRUN_FIXTURE_CASE(Account, starts_empty) { CHECK_EQ(ledger.balance(), 0); }
//
// The body is a member function of a type derived from the fixture, so it
// sees the fixture's public and protected members. A failure in set-up
// (the constructor or `set_up()`, if the fixture has one that the body
// could call) fails the case where it happened, and the body does not run.
// The fixture must be default-constructible and not final.
#pragma once


#include "runner/case_attributes.h"
#include "runner/registry.h"
#include "runner/source_location.h"

namespace runner::fixture_detail {

// Makes the fixture, runs its set-up step and the body; the fixture is
// destroyed however they end.
template <class FixtureCase>
void run() {
    FixtureCase fixture;
    fixture.testrun_set_up();
    fixture.testrun_body();
}

}  // namespace runner::fixture_detail

// Defines and registers the case `name` on `fixture`; the braced body
// follows. Attributes after the name, as for TESTRUN_CASE. The recorded
// column is that of the name when the macro is written
// `TESTRUN_FIXTURE_CASE(Fixture, name` (one space after the comma). The
// type holding the body lives in an unnamed namespace, so cases of the same
// name in other files stay apart until the runner refuses the name twice.
#define TESTRUN_FIXTURE_CASE RUNNER_WRITTEN_AT_ RUNNER_TESTRUN_FIXTURE_CASE_
#define RUNNER_TESTRUN_FIXTURE_CASE_(fixture, name, ...)                                                  \
    testrun_at_##name{};                                                                                  \
    namespace {                                                                                           \
    struct testrun_fixture_##name final : fixture {                                                       \
        /* Asked from inside the derived type, so a protected set_up() counts too; */                     \
        /* a template, so that a fixture without one is no error. */                                      \
        template <class Self = testrun_fixture_##name>                                                    \
        void testrun_set_up() {                                                                           \
            if constexpr (requires(Self& self) { self.set_up(); }) static_cast<Self&>(*this).set_up();    \
        }                                                                                                 \
        void testrun_body();                                                                              \
    };                                                                                                    \
    }                                                                                                     \
    static void testrun_body_##name() { ::runner::fixture_detail::run<testrun_fixture_##name>(); }        \
    static constexpr ::runner::TestCase testrun_desc_##name = ::runner::registered_case(                  \
        #name, testrun_body_##name, testrun_at_##name.in(__FILE__),                                       \
        sizeof("TESTRUN_FIXTURE_CASE(") - 1 + sizeof(#fixture) - 1 + 2 __VA_OPT__(, ) __VA_ARGS__);       \
    [[maybe_unused]] static const ::runner::CaseRegistration testrun_link_##name{testrun_desc_##name};    \
    void testrun_fixture_##name::testrun_body()
