// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/generated_cases.h".
#pragma once

#include "testrun/generated_cases.h"
