// The ways a case can end a run that every platform has, for the runner's
// ending tests on Windows (the hostile suite holds the POSIX ones). Select
// them by name.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "runner/check.h"
#include "runner/main.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

void exits_after_delay() {
    std::this_thread::sleep_for(300ms);
    std::exit(0);
}

// Not null, so that no sanitizer reports the store before it faults.
volatile std::uintptr_t unmapped_address = 16;
void crashes_after_delay() {
    std::cout << "captured before the crash\n";
    std::this_thread::sleep_for(300ms);
    *reinterpret_cast<volatile int*>(unmapped_address) = 1;
}

void aborts_after_delay() {
    std::this_thread::sleep_for(300ms);
    std::abort();
}

void fails() { CHECK(false); }

// In flight when another case ends the run: its directory must go.
void holds_scratch_dir() {
    auto scratch = UNWRAP(support::ScratchDir::create());
    std::this_thread::sleep_for(20s);
}

constexpr runner::TestCase unit(std::string_view name, runner::CaseBody body) {
    return runner::TestCase{.name = name, .kind = runner::CaseKind::unit, .body = body};
}

constexpr runner::TestCase cases[] = {
    unit("aborts_after_delay", aborts_after_delay),   unit("crashes_after_delay", crashes_after_delay),
    unit("exits_after_delay", exits_after_delay),     unit("fails", fails),
    unit("holds_scratch_dir", holds_scratch_dir),
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
