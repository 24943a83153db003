// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/source_location.h".
#pragma once

#include "testrun/source_location.h"
