// Cases that end a run in every way but the normal one, for the runner's
// ending tests. Select them by name; running them all at once makes no sense.
//   HOSTILE_PID_DIR  where the cases that launch a program record its pid
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "runner/check.h"
#include "runner/main.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

void aborts() {
    std::cout << "captured before abort\n";
    std::abort();
}

void exits_after_delay() {
    std::this_thread::sleep_for(200ms);
    std::exit(0);
}

void quick_exits_after_delay() {
    std::this_thread::sleep_for(200ms);
    std::quick_exit(0);
}

void fails() { CHECK(false); }

[[noreturn]] void hangs() {
    for (;;) std::this_thread::sleep_for(1h);
}

void hostile_message() { CHECK_MSG(false, "bad \xC3\x28 byte, \xFF and \x01"); }

void ignored_with_hostile_reason() {}

struct NullWhat : std::exception {
    const char* what() const noexcept override { return nullptr; }
};
void null_what() { throw NullWhat(); }

volatile bool keep_going = true;
int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!keep_going) return frame[0];
    return recurse(depth + 1) + frame[0];
}
void overflows_stack() {
    std::cout << "captured before the overflow\n";
    recurse(0);
}

// Not null, so that no sanitizer reports the store before it faults.
volatile std::uintptr_t unmapped_address = 16;
void segfaults() {
    std::cout << "captured before the fault\n";
    *reinterpret_cast<int*>(unmapped_address) = 1;
}

// A thread that belongs to no case, still writing when the run ends.
void starts_detached_writer() {
    std::thread([] {
        for (;;) {
            std::cout << "stray output\n";
            std::this_thread::sleep_for(1ms);
        }
    }).detach();
    std::this_thread::sleep_for(20ms);
}

// Holds a scratch directory and waits on a program that does not end.
void waits_on_child() {
    auto scratch = UNWRAP(support::ScratchDir::create());
    std::string record = "true";
    if (const char* dir = std::getenv("HOSTILE_PID_DIR"))
        record = "echo $$ > \"$(mktemp -p '" + std::string(dir) + "')\"";
    auto result = support::run(support::Command("/bin/sh").arg("-c").arg(record + "; exec sleep 60"));
    CHECK(std::holds_alternative<support::CommandResult>(result));
    static_cast<void>(scratch);
}

constexpr runner::TestCase unit(std::string_view name, runner::CaseBody body) {
    return runner::TestCase{.name = name, .kind = runner::CaseKind::unit, .body = body};
}

constexpr runner::TestCase ignored(runner::TestCase c, std::string_view reason) {
    c.ignore = true;
    c.ignore_message = reason;
    return c;
}

constexpr runner::TestCase cases[] = {
    unit("aborts", aborts),
    unit("exits_after_delay", exits_after_delay),
    unit("fails", fails),
    unit("hangs", hangs),
    unit("hostile_message", hostile_message),
    ignored(unit("ignored_with_hostile_reason", ignored_with_hostile_reason), "not \xFF today"),
    unit("null_what", null_what),
    unit("overflows_stack", overflows_stack),
    unit("quick_exits_after_delay", quick_exits_after_delay),
    unit("segfaults", segfaults),
    unit("starts_detached_writer", starts_detached_writer),
    unit("waits_on_child_a", waits_on_child),
    unit("waits_on_child_b", waits_on_child),
    unit("waits_on_child_c", waits_on_child),
    unit("zz_hostile_name_\xFF\xFE", fails),
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
