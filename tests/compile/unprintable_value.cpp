// Must not compile: a checked value whose type has no debug form. Its test
// expects the compiler to name the missing piece.
#include "runner/check.h"

struct Opaque {
    bool operator==(const Opaque&) const = default;
};

void compares_opaque_values() { CHECK_EQ(Opaque{}, Opaque{}); }
