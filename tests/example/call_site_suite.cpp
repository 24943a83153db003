// A case that fails one call below its body, for the backtrace test. It is
// built with line information and without optimisation, so that each call
// keeps a line of its own and the code after a call belongs to the next
// line: a backtrace that named the return address instead of the call
// would point one line too far.
#include <iostream>

#include "runner/check.h"
#include "runner/main.h"

namespace {

void fails_in_a_callee() {
    CHECK(false);  // the failing check
}

void calls_a_failing_function() {
    fails_in_a_callee();  // the failing call
    std::cout << "not reached\n";
}

constexpr runner::TestCase cases[] = {
    {.name = "calls_a_failing_function", .kind = runner::CaseKind::unit, .body = calls_a_failing_function},
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
