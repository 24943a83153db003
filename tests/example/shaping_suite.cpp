// A suite whose cases carry tags and groups, for the runner's tests of what a
// run selects by them (TESTRUN_FILTER), of what the listings show, of
// repetitions and the run's seed, and of cases that must not overlap: each case of a group (and each filler beside
// them) writes when it started and ended, on the steady clock, to a file of
// its own in SHAPING_TIMES_DIR when that is set, so that a test can check
// that no two of them overlapped where the groups forbid it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runner/check.h"
#include "runner/registry.h"
#include "runner/run_seed.h"
#include "runner/table_cases.h"

namespace {

const char* times_dir() { return std::getenv("SHAPING_TIMES_DIR"); }

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Holds the case for a while, long enough that cases free to overlap do on
// a loaded machine, and writes "START END" to DIR/NAME (a line per try).
void occupy(const char* name) {
    const long long start = now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const long long end = now_ns();
    if (const char* dir = times_dir()) std::ofstream(std::filesystem::path(dir) / name, std::ios::app) << start << " " << end << "\n";
}

}  // namespace

TESTRUN_CASE(net_fetch, runner::tags<"slow", "net">(), runner::kind(runner::CaseKind::integration)) {}

TESTRUN_CASE(disk_sync, runner::tags<"slow">()) {}

TESTRUN_CASE(net_retry, runner::tags<"net", "flaky">()) {}

TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }

// Every row of a table carries the table's tags.
const int doubled[] = {1, 2};
TESTRUN_TABLE_CASE(doubles, doubled, value, runner::tags<"table", "slow">()) { CHECK_EQ(value * 2, value + value); }

TESTRUN_CASE(group_serial_alone, runner::tags<"groups">(), runner::serial()) { occupy("group_serial_alone"); }

TESTRUN_CASE(group_serial_too, runner::tags<"groups">(), runner::serial()) { occupy("group_serial_too"); }

TESTRUN_CASE(group_port_a, runner::tags<"groups">(), runner::exclusive("port")) { occupy("group_port_a"); }

TESTRUN_CASE(group_port_b, runner::tags<"groups">(), runner::exclusive("port")) { occupy("group_port_b"); }

// Fails its first try (it leaves a mark in the times directory), so that a
// retry is seen to keep its group.
TESTRUN_CASE(group_port_retried, runner::tags<"groups">(), runner::exclusive("port")) {
    occupy("group_port_retried");
    const char* dir = times_dir();
    if (!dir) return;
    const std::filesystem::path mark = std::filesystem::path(dir) / "group_port_retried.tried";
    if (std::filesystem::exists(mark)) return;
    std::ofstream(mark) << "1";
    CHECK_MSG(false, "the first try fails on purpose");
}

TESTRUN_CASE(group_free_1, runner::tags<"groups">()) { occupy("group_free_1"); }
TESTRUN_CASE(group_free_2, runner::tags<"groups">()) { occupy("group_free_2"); }
TESTRUN_CASE(group_free_3, runner::tags<"groups">()) { occupy("group_free_3"); }
TESTRUN_CASE(group_free_4, runner::tags<"groups">()) { occupy("group_free_4"); }

// Counts its runs in the times directory and fails the third, for the
// runner's tests of repetitions until a failure.
TESTRUN_CASE(fails_on_third_run, runner::tags<"repeat">()) {
    const char* dir = times_dir();
    if (!dir) return;
    const std::filesystem::path count_file = std::filesystem::path(dir) / "runs";
    std::ofstream(count_file, std::ios::app) << "run\n";
    std::ifstream in(count_file);
    int runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    CHECK_NE(runs, 3);
}

// Shows the run's seed, and fails when asked to, so that the failure block
// can be seen to name it.
TESTRUN_CASE(shows_the_seed, runner::tags<"seed">()) {
    std::printf("run seed: %llu\n", static_cast<unsigned long long>(runner::run_seed()));
    std::fflush(stdout);
    CHECK(std::getenv("SHAPING_SEED_FAILS") == nullptr);
}
