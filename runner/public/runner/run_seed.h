// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/run_seed.h".
#pragma once

#include "testrun/run_seed.h"
