// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/shared_resource.h".
#pragma once

#include "testrun/shared_resource.h"
