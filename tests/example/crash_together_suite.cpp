// Cases that crash at the same moment on purpose, for the tests of crash
// reports written by several threads at once. Run the four "together"
// cases with --test-threads 4: each prints a long output, waits at most ten
// seconds until all four run, then raises SIGSEGV (not abort, which lets one
// thread at a time in). The "after" cases sort behind "alone_crashes", so a
// run on one thread has cases that the crash leaves unrun.
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

#include "runner/registry.h"

namespace {

using namespace std::chrono_literals;

constexpr int together = 4;
std::atomic<int> running{0};

void wait_for_the_others() {
    ++running;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (running.load() < together && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
}

// Long enough that its report takes many writes.
void crash(char mark) {
    std::cout << std::string(32 * 1024, mark) << "\n";
    wait_for_the_others();
    std::raise(SIGSEGV);
}

}  // namespace

TESTRUN_CASE(alone_crashes) { std::raise(SIGSEGV); }
TESTRUN_CASE(together_a) { crash('a'); }
TESTRUN_CASE(together_b) { crash('b'); }
TESTRUN_CASE(together_c) { crash('c'); }
TESTRUN_CASE(together_d) { crash('d'); }
TESTRUN_CASE(zz_after_one) {}
TESTRUN_CASE(zz_after_two) {}
