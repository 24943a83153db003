// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/case_attributes.h".
#pragma once

#include "testrun/case_attributes.h"
