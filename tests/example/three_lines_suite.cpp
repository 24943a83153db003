#include "runner/check.h"
#include "runner/registry.h"
TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 5); }
