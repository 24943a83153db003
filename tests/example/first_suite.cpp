// The smallest test executable of one's own on the runner: plain functions
// as cases, a sorted table, and the runner's entry. The README shows it.
#include <string>

#include "runner/check.h"
#include "runner/main.h"

namespace {

void adds_up() { CHECK_EQ(2 + 2, 4); }

void greets_by_name() {
    std::string greeting = "hello, " + std::string("vesk");
    CHECK_MSG(greeting.ends_with("vesk"), "unexpected greeting: ", greeting);
}

constexpr runner::TestCase cases[] = {
    {.name = "adds_up", .kind = runner::CaseKind::unit, .body = adds_up},
    {.name = "greets_by_name", .kind = runner::CaseKind::unit, .body = greets_by_name},
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
