// Kept for files that include the runner's headers by the folder they
// had first; new code includes "testrun/note.h".
#pragma once

#include "testrun/note.h"
