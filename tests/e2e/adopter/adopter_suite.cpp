// The adopter project's suite: a pass, a failure, an ignored case with its
// reason, and a name with characters that file names avoid.
#include "runner/check.h"
#include "runner/main.h"

namespace {

void adds_up() { CHECK_EQ(2 + 2, 4); }

void counts_wrong() { CHECK_EQ(2 + 2, 5, "arithmetic"); }

void waits_for_fixture() {}

void nested_passes() {}

constexpr runner::TestCase cases[] = {
    {.name = "adds_up", .kind = runner::CaseKind::unit, .body = adds_up},
    {.name = "counts_wrong", .kind = runner::CaseKind::unit, .body = counts_wrong},
    {.name = "module::nested_passes", .kind = runner::CaseKind::unit, .body = nested_passes},
    {.name = "waits_for_fixture", .ignore = true, .ignore_message = "the fixture is not ready",
     .kind = runner::CaseKind::unit, .body = waits_for_fixture},
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
