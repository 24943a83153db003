// Cases that swap the buffer of std::cout, as suites do to read what the
// code under test prints. Run the "swap_" cases with --test-threads 2: the
// swapping case holds its buffer until a case that starts after its partner
// ended is running, so the end of one case and the start of another fall
// inside the swap. Each wait gives up after ten seconds and fails, so a run
// on one thread fails rather than hangs. Run the "leaves_" cases with
// --test-threads 1: the first leaves its buffer on the stream, and frees it.
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "runner/check.h"
#include "runner/registry.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> swapped{false};
std::atomic<bool> later_case_started{false};
std::atomic<bool> swap_undone{false};

bool within_ten_seconds(const std::atomic<bool>& flag) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

// Swaps in a buffer of its own on the heap, so that a runner that kept a
// pointer to it writes into freed memory once the case has ended.
TESTRUN_CASE(swap_a_holds_cout_while_others_run) {
    auto own = std::make_unique<std::stringbuf>();
    std::streambuf* before = std::cout.rdbuf(own.get());
    std::cout << "first ";
    swapped = true;
    const bool started = within_ten_seconds(later_case_started);
    std::cout << "second";
    std::cout.rdbuf(before);
    const std::string got = own->str();
    own.reset();
    swap_undone = true;
    CHECK_MSG(started, "the later case never started");
    CHECK_EQ(got, "first second");
}

// Ends while the swap holds.
TESTRUN_CASE(swap_b_ends_during_it) { CHECK_MSG(within_ten_seconds(swapped), "the swap never happened"); }

// Starts once the case before it has ended, while the swap still holds.
TESTRUN_CASE(swap_c_starts_during_it) { later_case_started = true; }

// Prints once the swap is undone and its buffer gone: the output must reach
// the console or the case's capture.
TESTRUN_CASE(swap_d_prints_after_it) {
    CHECK_MSG(within_ten_seconds(swap_undone), "the swap was never undone");
    std::cout << "printed after the swap" << std::endl;
}

TESTRUN_CASE(leaves_a_freed_buffer_on_cout) {
    auto own = std::make_unique<std::stringbuf>();
    std::cout.rdbuf(own.get());
    std::cout << "into its own buffer";
}

TESTRUN_CASE(leaves_b_prints_after_it) { std::cout << "printed after the buffer was left" << std::endl; }

// Run the "unsync_" cases with --test-threads 2: once its partner runs, the
// first turns the streams' synchronisation with C's off (the library
// replaces their buffers); the partner prints once a later case has
// started, after the first case ended, and its output must be captured.
namespace {
std::atomic<bool> unsync_partner_started{false};
std::atomic<bool> unsynced{false};
std::atomic<bool> unsync_later_started{false};
}  // namespace

TESTRUN_CASE(unsync_a_turns_off_stdio_sync) {
    CHECK_MSG(within_ten_seconds(unsync_partner_started), "the partner never started");
    std::ios::sync_with_stdio(false);
    std::cout << "written after unsyncing\n";
    unsynced = true;
}

TESTRUN_CASE(unsync_b_prints_beside_it) {
    unsync_partner_started = true;
    CHECK_MSG(within_ten_seconds(unsynced), "the streams were never unsynced");
    CHECK_MSG(within_ten_seconds(unsync_later_started), "the later case never started");
    std::cout << "printed beside the unsynced case\n";
}

TESTRUN_CASE(unsync_c_starts_after_it) { unsync_later_started = true; }
