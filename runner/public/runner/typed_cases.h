// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/typed_cases.h".
#pragma once

#include "testrun/typed_cases.h"
