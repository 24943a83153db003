// Must not compile: a tag that a selection expression could not name, a
// group name of the same kind, or more tags than a case holds (each chosen
// by TAG_FAULT). Its test expects the compiler to name the fault.
#include "runner/registry.h"

#if TAG_FAULT == 1
TESTRUN_CASE(spaced_tag, runner::tags("two words")) {}
#elif TAG_FAULT == 2
TESTRUN_CASE(bracketed_group, runner::exclusive("port(1)")) {}
#else
TESTRUN_CASE(too_many_tags, runner::tags("a", "b", "c", "d", "e"), runner::tags("f", "g", "h", "i")) {}
#endif
