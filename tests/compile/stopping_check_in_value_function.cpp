// Compiled with -fno-exceptions: a stopping check ends its function with
// `return;`, which a function returning a value refuses.
#include "runner/check.h"

int value() {
    CHECK(value != nullptr);
    return 1;
}
