// The second file of registered_suite: its cases sort between those of the
// first file.
#include "runner/check.h"
#include "runner/registry.h"

TESTRUN_CASE(between_the_others) { CHECK_NE(1, 2); }

TESTRUN_CASE(ignored_without_reason, runner::ignore()) { CHECK(false); }

TESTRUN_CASE(ignored_and_expected_to_fail, runner::expect_failure(), runner::ignore("both at once")) { CHECK(false); }

#ifdef REGISTER_TWICE
// The same name as a case of the first file: the runner refuses to start.
TESTRUN_CASE(adds_up) {}
#endif
