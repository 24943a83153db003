// Cases defined on a fixture: a type whose object is made before the case's
// body and destroyed after it, on every path (passed, failed check,
// exception, skip):
//
//     struct Account {
//         Account() : ledger(open_ledger()) {}   // set-up that may fail
//         void set_up() { CHECK(ledger.empty()); }  // optional second step
//         void tear_down() { CHECK(ledger.flush()); }  // optional checked tear-down
//         ~Account() { ledger.close(); }          // tear-down that cannot fail
//         Ledger ledger;
//     };
//     TESTRUN_FIXTURE_CASE(Account, starts_empty) { CHECK_EQ(ledger.balance(), 0); }
//
// The body is a member function of a type derived from the fixture, so it
// sees the fixture's public and protected members. A failure in set-up
// (the constructor or `set_up()`, if the fixture has one that the body
// could call) fails the case where it happened, and the body does not run.
// `tear_down()`, found the same way, runs once the constructor has run,
// after the set-up and the body however they ended; a stopping check there
// ends the tear-down only (the destructor still runs), and the case fails.
// A destructor may use going-on checks only: a stopping check would throw
// out of it, which ends the process. The fixture must be
// default-constructible and not final.
#pragma once

#include <cstdint>

#include "testrun/case_attributes.h"
#include "testrun/check.h"
#include "testrun/registry.h"
#include "testrun/source_location.h"

namespace runner::fixture_detail {

// Runs a fixture's tear_down() (called in `step`): a stopping check there
// ends it, and only it (the failure is recorded before anything unwinds).
template <class Step>
void tear_down(const Step& step) {
#if RUNNER_THROW_CHECKS_
    try {
        step();
    } catch (const CheckFailure&) {
    }
#else
    step();
#endif
}

// Makes the fixture, runs its set-up step and the body, then its
// tear-down however they ended; the fixture is destroyed on every path.
template <class FixtureCase>
void run() {
#if RUNNER_THROW_CHECKS_
    FixtureCase fixture;
    try {
        fixture.testrun_set_up();
        fixture.testrun_body();
    } catch (...) {
        // What ended the set-up or the body decides the case; what the
        // tear-down then throws counts for less.
        try {
            fixture.testrun_tear_down();
        } catch (...) {
        }
        throw;
    }
    fixture.testrun_tear_down();
#else
    // Without exceptions a stopping check returns from the step it stands
    // in: the count of such returns tells whether the set-up stopped.
    const std::uint64_t stops_before = stops_by_return();
    FixtureCase fixture;
    fixture.testrun_set_up();
    if (stops_by_return() == stops_before) fixture.testrun_body();
    fixture.testrun_tear_down();
#endif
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
        template <class Self = testrun_fixture_##name>                                                    \
        void testrun_tear_down() {                                                                        \
            if constexpr (requires(Self& self) { self.tear_down(); })                                     \
                ::runner::fixture_detail::tear_down([this] { static_cast<Self&>(*this).tear_down(); });     \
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
