// Cases that expect the end of their process, and benchmarks, for the
// runner's end-to-end tests (tests/e2e/death_bench_test.cpp) on Linux and
// under Wine. The cases that fail on purpose are ignored, so that every
// test that case discovery registers passes; the tests run them with
// --include-ignored. With DEATH_BENCH_DIR set, cases leave what the tests
// read there: the process ids they ran in, the tries of the flaky case, the
// exclusive group's lock.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "runner/bench.h"
#include "runner/check.h"
#include "runner/registry.h"
#include "runner/thread.h"

namespace {

using namespace std::chrono_literals;

// Not null, so that no sanitizer reports the store before it faults.
volatile std::uintptr_t unmapped_address = 16;
[[noreturn]] void dereference_a_bad_pointer() {
    *reinterpret_cast<volatile int*>(unmapped_address) = 1;
    std::abort();  // not reached: the store faults
}

// The directory of DEATH_BENCH_DIR, if set.
std::optional<std::filesystem::path> evidence_dir() {
    const char* dir = std::getenv("DEATH_BENCH_DIR");
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
}

// Records the process the case runs in, as the file NAME.pid.
void record_process(const char* name) {
    if (auto dir = evidence_dir()) std::ofstream(*dir / (std::string(name) + ".pid")) << platform::process_id();
}

}  // namespace

// Ends as expected.

TESTRUN_CASE(aborts, runner::expect_signal(SIGABRT)) {
    record_process("aborts");
    std::abort();
}

TESTRUN_CASE(aborts_with_a_message, runner::expect_signal(SIGABRT, "invariant broken: 2 > 1")) {
    std::cerr << "invariant broken: 2 > 1" << std::endl;
    std::abort();
}

TESTRUN_CASE(exits_with_status_3, runner::expect_exit(3)) { std::exit(3); }

// The text may come from any stream, also unflushed C output that exit
// flushes.
TESTRUN_CASE(exits_with_a_usage_message, runner::expect_exit(64, "usage: tool FILE")) {
    std::fputs("usage: tool FILE\n", stdout);
    std::exit(64);
}

TESTRUN_CASE(exits_without_a_trace, runner::expect_exit(0)) {
    std::fflush(stdout);
    std::_Exit(0);
}

TESTRUN_CASE(dereferences_a_bad_pointer, runner::expect_signal(SIGSEGV)) { dereference_a_bad_pointer(); }

// Records how many processes the case's process has started and not yet
// reaped, as NAME.children, where the system tells (Linux).
void record_children(const char* name) {
    auto dir = evidence_dir();
    const std::filesystem::path tasks = "/proc/self/task";
    if (!dir || !std::filesystem::exists(tasks)) return;
    std::size_t children = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream list(task.path() / "children");
        for (std::string pid; list >> pid;) ++children;
    }
    std::ofstream(*dir / (std::string(name) + ".children")) << children;
}

// Plain cases beside them, which stay on the run's threads.
TESTRUN_CASE(adds_up) {
    record_process("adds_up");
    record_children("adds_up");
    CHECK_EQ(2 + 2, 4);
}

TESTRUN_CASE(multiplies) {
    record_process("multiplies");
    CHECK_EQ(6 * 7, 42);
}

// Two of a group that never run at once: each takes the group's lock, a
// directory that only one can create, and holds it a while.
void hold_the_group_lock() {
    if (auto dir = evidence_dir()) {
        const std::filesystem::path lock = *dir / "group.lock";
        if (!std::filesystem::create_directory(lock)) std::_Exit(9);  // the other one holds it
        std::this_thread::sleep_for(300ms);
        std::filesystem::remove(lock);
    }
    std::exit(0);
}
TESTRUN_CASE(exits_holding_the_group_1, runner::expect_exit(0), runner::exclusive("death_lock")) { hold_the_group_lock(); }
TESTRUN_CASE(exits_holding_the_group_2, runner::expect_exit(0), runner::exclusive("death_lock")) { hold_the_group_lock(); }

// Fail on purpose: each says what was expected and what happened.

TESTRUN_CASE(returns_instead_of_exiting, runner::expect_exit(3), runner::ignore("fails on purpose")) {}

TESTRUN_CASE(dies_by_the_wrong_signal, runner::expect_signal(SIGABRT), runner::ignore("fails on purpose")) {
    dereference_a_bad_pointer();
}

TESTRUN_CASE(exits_with_the_wrong_status, runner::expect_exit(3), runner::ignore("fails on purpose")) { std::exit(4); }

TESTRUN_CASE(aborts_without_the_text, runner::expect_signal(SIGABRT, "not printed"), runner::ignore("fails on purpose")) {
    std::cerr << "something else" << std::endl;
    std::abort();
}

TESTRUN_CASE(fails_a_check_first, runner::expect_exit(3), runner::ignore("fails on purpose")) {
    CHECK_EQ(1 + 1, 3, "before the exit");
    std::exit(3);
}

// Fails a check that goes on, then ends as it expects: the failure counts.
TESTRUN_CASE(fails_a_going_on_check_then_exits, runner::expect_exit(3), runner::ignore("fails on purpose")) {
    SOFT_CHECK_EQ(1 + 1, 3, "before the exit");
    std::exit(3);
}

// A thread of the case fails, then the case aborts as it expects.
TESTRUN_CASE(fails_on_its_thread_then_aborts, runner::expect_signal(SIGABRT), runner::ignore("fails on purpose")) {
    runner::thread helper([] { CHECK_MSG(false, "failed on the case's thread"); });
    helper.join();
    std::abort();
}

// Ends so on Windows only.
TESTRUN_CASE(ends_by_an_access_violation, runner::expect_exception_code(0xC0000005),
             runner::ignore("passes on Windows only")) {
    dereference_a_bad_pointer();
}

// Its process is ended at the limit, and the run goes on.
TESTRUN_CASE(hangs_instead_of_aborting, runner::expect_signal(SIGABRT), runner::time_limit(std::chrono::seconds(1)),
             runner::ignore("fails on purpose")) {
    std::this_thread::sleep_for(60s);
}

// Still runs when the case above reaches its limit (when DEATH_BENCH_DIR is
// set): that ends only the case's process, not the run.
TESTRUN_CASE(outlasts_a_time_limit) {
    if (evidence_dir()) std::this_thread::sleep_for(2s);
}

// Returns on its first try and exits as expected on the second (the tries
// are counted in DEATH_BENCH_DIR).
TESTRUN_CASE(exits_on_the_second_try, runner::expect_exit(5), runner::ignore("needs TESTRUN_RETRIES")) {
    if (auto dir = evidence_dir()) {
        const std::filesystem::path first = *dir / "first_try";
        if (std::filesystem::create_directory(first)) return;
    }
    std::exit(5);
}

// Benchmarks.

const std::vector<std::uint32_t>& numbers() {
    static const std::vector<std::uint32_t> values = [] {
        std::vector<std::uint32_t> v(1024);
        std::iota(v.begin(), v.end(), 1u);
        return v;
    }();
    return values;
}

TESTRUN_BENCH(sums_numbers)(runner::Bench& b) {
    const std::vector<std::uint32_t>& values = numbers();
    b.bytes_per_iteration(values.size() * sizeof(std::uint32_t));
    b.iter([&] { return std::accumulate(values.begin(), values.end(), std::uint64_t{0}); });
}

TESTRUN_BENCH(formats_a_number, runner::tags<"text">())(runner::Bench& b) {
    std::uint64_t value = 1234567;
    b.iter([&] {
        runner::keep(value);
        return std::to_string(value);
    });
}

// Says how often its work ran, in the file `calls`: once as a plain case,
// many times measured.
TESTRUN_BENCH(counts_its_calls)(runner::Bench& b) {
    std::uint64_t calls = 0;
    b.iter([&] { ++calls; });
    if (auto dir = evidence_dir()) std::ofstream(*dir / "calls") << calls;
}

TESTRUN_BENCH(fails_a_check_in_its_work, runner::ignore("fails on purpose"))(runner::Bench& b) {
    int rounds = 0;
    b.iter([&] { CHECK_LT(++rounds, 3, "the work gives up"); });
}

TESTRUN_BENCH(never_iterates, runner::ignore("fails on purpose"))(runner::Bench&) {}
