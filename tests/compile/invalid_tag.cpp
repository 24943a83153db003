// Must not compile: a tag that a selection expression could not name, a
// group name of the same kind, or a second tags attribute on one case (each
// chosen by TAG_FAULT). Its test expects the compiler to name the fault.
#include "runner/registry.h"

#if TAG_FAULT == 1
TESTRUN_CASE(spaced_tag, runner::tags<"two words">()) {}
#elif TAG_FAULT == 2
TESTRUN_CASE(bracketed_group, runner::exclusive("port(1)")) {}
#else
TESTRUN_CASE(tags_twice, runner::tags<"a", "b">(), runner::tags<"c">()) {}
#endif
