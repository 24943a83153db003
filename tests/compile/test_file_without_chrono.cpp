// What every test file includes leaves <chrono> out, which would add half
// again as much text to compile: naming std::chrono here must not compile.
#include "runner/check.h"
#include "runner/registry.h"

TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }

const auto limit = std::chrono::seconds(1);
