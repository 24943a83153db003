// Fixtures with a tear_down() that stops, after a body or a set-up that
// failed, and set-up steps that fail on a plain std::thread: every case here
// but the last fails on purpose, and none may end the process.
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "runner/check.h"
#include "runner/fixture.h"
#include "runner/registry.h"

namespace {

struct Flushing {
    void tear_down() {
        std::cout << "tear-down begins\n";
        CHECK_MSG(false, "the ledger did not flush");
        std::cout << "tear-down went on\n";
    }
    ~Flushing() { std::cout << "flushing fixture destroyed\n"; }
};

struct GuardedTearDown {
protected:
    void tear_down() { std::cout << "torn down after the body\n"; }
};

struct FailingSetUp {
    void set_up() { CHECK_MSG(false, "set-up refused"); }
    void tear_down() { std::cout << "torn down after the set-up\n"; }
};

struct ThrowingTearDown {
    void tear_down() { throw std::runtime_error("the ledger is gone"); }
    ~ThrowingTearDown() { std::cout << "throwing fixture destroyed\n"; }
};

std::variant<int, std::string> lookup() { return std::string("no such key"); }

}  // namespace

TESTRUN_FIXTURE_CASE(Flushing, tear_down_stops) { std::cout << "the body ran\n"; }

TESTRUN_FIXTURE_CASE(GuardedTearDown, torn_down_after_a_failed_body) { CHECK_MSG(false, "the body failed"); }

TESTRUN_FIXTURE_CASE(FailingSetUp, torn_down_after_a_failed_set_up) { std::cout << "the refused body ran\n"; }

// What the tear-down throws after a body that passed fails the case.
TESTRUN_FIXTURE_CASE(ThrowingTearDown, tear_down_throws) { std::cout << "the body passed\n"; }

TESTRUN_CASE(set_up_steps_on_a_plain_thread) {
    std::thread([] {
        const int value = UNWRAP(lookup());
        const std::string text = UNWRAP_SOME(std::optional<std::string>());
        const int again = EXPECT_OK(lookup(), "looked up again");
        std::cout << "the plain thread went on with " << value << again << " and \"" << text << "\"\n";
    }).join();
}

TESTRUN_CASE(zz_passes_after_them) {}
