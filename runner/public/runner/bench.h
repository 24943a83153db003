// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/bench.h".
#pragma once

#include "testrun/bench.h"
