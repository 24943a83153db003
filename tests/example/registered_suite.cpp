// A suite whose cases register themselves, spread over two files
// (registered_suite_more.cpp holds the rest), for the runner's tests of
// registration: order by name, positions, attributes, and a name
// registered twice (built with REGISTER_TWICE).
//
// The tests find each case's position by searching this file for
// "TESTRUN_CASE(name", so cases may move freely.
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/registry.h"

// Registered first, listed last.
TESTRUN_CASE(zebra_comes_last) {}

TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }

TESTRUN_CASE(compares_any_printable) {
    const std::vector<int> got = {1, 2, 3};
    CHECK_EQ(got, (std::vector<int>{1, 2, 3}));
    CHECK_CLOSE(0.1 + 0.2, 0.3, 1e-12, 0.0);
    CHECK_LT(got.size(), 4u);
}

TESTRUN_CASE(expects_any_failure, runner::expect_failure()) { CHECK(1 + 1 == 3); }

TESTRUN_CASE(expects_failure_with_text, runner::expect_failure("boom")) { CHECK_MSG(false, "the boom happened"); }

TESTRUN_CASE(counts_as_integration, runner::kind(runner::CaseKind::integration)) {}

// Ignored so that the suite passes; the runner's tests run it on purpose to
// see where its failure block says it happened.
TESTRUN_CASE(throws_out_of_the_case, runner::ignore("fails on purpose")) { throw std::runtime_error("escaped"); }
