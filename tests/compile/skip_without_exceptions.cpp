// Compiled with -fno-exceptions: runner::skip would leave the case without
// running its destructors, so it must be refused with a message that says
// why.
#include "runner/skip.h"

void body() { runner::skip("no GPU on this machine"); }
