// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/debug_form.h".
#pragma once

#include "testrun/debug_form.h"
