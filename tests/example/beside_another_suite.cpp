// A suite that moves over piece by piece: the other framework it still
// includes has a CHECK of its own, so it takes the runner's prefixed names
// alone. Its cases fail where their checks stand, and the other CHECK is
// left as it was.
#include <type_traits>

// What the other framework gives: a CHECK that counts, and nothing else.
inline int other_checks = 0;
#define CHECK(condition) (static_cast<void>(condition), ++other_checks)

// Every public header, so that none may define a short name (the build
// turns a redefinition of CHECK into an error).
#define TESTRUN_NO_SHORT_NAMES
#include "runner/bench.h"
#include "runner/check.h"
#include "runner/cleanup.h"
#include "runner/fixture.h"
#include "runner/note.h"
#include "runner/registry.h"
#include "runner/run_seed.h"
#include "runner/scratch_dir.h"
#include "runner/shared_resource.h"
#include "runner/skip.h"
#include "runner/table_cases.h"
#include "runner/thread.h"
#include "runner/typed_cases.h"

#if defined(SOFT_CHECK) || defined(CHECK_EQ) || defined(NOTE) || defined(UNWRAP) || defined(EXPECT_OK)
#error "a short name was defined although the file asked for the prefixed names alone"
#endif

TESTRUN_CASE(uses_both_names) {
    CHECK(1 == 2);
    TESTRUN_NOTE("the other framework checked ", other_checks, " time(s)");
    TESTRUN_CHECK_EQ(other_checks, 1);
    TESTRUN_SOFT_CHECK(std::is_same_v<int, int>);
}

TESTRUN_CASE(fails_a_condition_with_commas) {
    TESTRUN_CHECK(std::is_same_v<int, long>);
}

TESTRUN_CASE(fails_a_prefixed_comparison) {
    TESTRUN_NOTE_VALUE(other_checks);
    TESTRUN_CHECK_EQ(2 + 2, 5);
}
