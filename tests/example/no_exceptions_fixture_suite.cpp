// Fixtures built without exceptions (-fno-exceptions -fno-rtti): a set-up
// (constructor or set_up()) that fails a stopping check runs no body, the
// tear-down and the destructor run on every path, and a stopping check in
// the tear-down ends only the tear-down.
#include <iostream>

#include "runner/check.h"
#include "runner/fixture.h"
#include "runner/main.h"

namespace {

struct Announced {
    Announced() { std::cout << "made\n"; }
    void tear_down() { std::cout << "torn down\n"; }
    ~Announced() { std::cout << "destroyed\n"; }
};

struct RefusingSetUp : Announced {
    void set_up() {
        CHECK_MSG(false, "set-up refused");
        std::cout << "set-up went on\n";
    }
};

struct RefusingConstructor {
    RefusingConstructor() { CHECK_MSG(false, "constructor refused"); }
    ~RefusingConstructor() { std::cout << "destroyed\n"; }
};

struct SoftSetUp : Announced {
    void set_up() { SOFT_CHECK_MSG(false, "set-up noted a fault"); }
};

struct StoppingTearDown {
    void tear_down() {
        CHECK_MSG(false, "tear-down refused");
        std::cout << "tear-down went on\n";
    }
    ~StoppingTearDown() { std::cout << "destroyed\n"; }
};

}  // namespace

TESTRUN_FIXTURE_CASE(RefusingSetUp, set_up_stops) { std::cout << "the body ran\n"; }
TESTRUN_FIXTURE_CASE(RefusingConstructor, constructor_stops) { std::cout << "the body ran\n"; }
// A going-on check is no stop: the body runs.
TESTRUN_FIXTURE_CASE(SoftSetUp, set_up_goes_on) { std::cout << "the body ran\n"; }
TESTRUN_FIXTURE_CASE(StoppingTearDown, tear_down_stops) { std::cout << "the body ran\n"; }
TESTRUN_FIXTURE_CASE(Announced, passes) { std::cout << "the body ran\n"; }

int main(int argc, char** argv) { return runner::test_main(argc, argv); }
