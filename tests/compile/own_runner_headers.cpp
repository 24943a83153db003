// An adopter whose own include folder has a runner/registry.h (and more of
// our old names) before ours on the include path: what it includes by the
// product's name reaches only our headers, and theirs stays its own.
#include "testrun/bench.h"
#include "testrun/check.h"
#include "testrun/fixture.h"
#include "testrun/main.h"
#include "testrun/registry.h"
#include "testrun/scratch_dir.h"
#include "testrun/shared_resource.h"
#include "testrun/table_cases.h"
#include "testrun/thread.h"
#include "testrun/typed_cases.h"

TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }
