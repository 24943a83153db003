// Cases built without exceptions and without run-time type information
// (-fno-exceptions -fno-rtti), for the runner's own end-to-end tests: a
// stopping check ends the function it stands in with `return;`, a check that
// goes on records and goes on, and destructors run on the way out.
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/check.h"
#include "runner/main.h"
#include "runner/registry.h"
#include "runner/thread.h"

namespace {

// Says when it is released, so the report shows that the check's way out
// ran it.
struct Guard {
    const char* name;
    ~Guard() { std::cout << name << " released\n"; }
};

void check_the_port(int port) {
    CHECK_GT(port, 1024, "a port of the user's");
    std::cout << "the port is fine\n";
}

std::variant<int, std::string> lookup(bool found) {
    if (found) return 42;
    return std::string("no such key");
}

}  // namespace

TESTRUN_CASE(passes_without_exceptions) {
    const Guard guard{"the passing case's guard"};
    CHECK_EQ(UNWRAP(lookup(true)), 42);
    CHECK_CONTAINS(std::string("abc"), "b");
    SOFT_CHECK_RANGE_EQ((std::vector<int>{1, 2}), (std::vector<int>{1, 2}));
}

TESTRUN_CASE(stopping_check_returns) {
    const Guard guard{"the case's guard"};
    CHECK_EQ(1 + 1, 3);
    std::cout << "never printed\n";
}

TESTRUN_CASE(soft_checks_go_on) {
    NOTE("without exceptions");
    SOFT_CHECK_EQ(std::string("left"), std::string("right"));
    SOFT_CHECK_STARTS_WITH(std::string("abc"), "b");
    std::cout << "still running\n";
}

// A stopping check ends the function it stands in, here a helper: the case
// goes on after the helper, and fails at its end.
TESTRUN_CASE(stops_only_the_helper) {
    check_the_port(80);
    std::cout << "back in the case\n";
}

TESTRUN_CASE(unwrap_returns) {
    const Guard guard{"the unwrapping case's guard"};
    const int value = UNWRAP(lookup(false));
    std::cout << "never printed: " << value << "\n";
}

TESTRUN_CASE(worker_thread_returns) {
    runner::thread worker([] {
        const Guard guard{"the worker's guard"};
        CHECK_MSG(false, "the worker stops");
        std::cout << "never printed by the worker\n";
    });
    worker.join();
    std::cout << "the case goes on\n";
}

int main(int argc, char** argv) { return runner::test_main(argc, argv); }
