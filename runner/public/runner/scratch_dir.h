// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/scratch_dir.h".
#pragma once

#include "testrun/scratch_dir.h"
