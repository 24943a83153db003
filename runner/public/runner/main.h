// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/main.h".
#pragma once

#include "testrun/main.h"
