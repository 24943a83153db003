// Compiled with -fno-exceptions: a check of what an expression throws must
// be refused with a message that says why.
#include "runner/check.h"

void body() { CHECK_THROWS_TYPE(throw 1, int); }
