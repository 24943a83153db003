// Pairs of cases that run at the same time on purpose, for the tests of
// failures on the threads a case starts while several cases are in flight.
// Run a pair with --test-threads 2 and a filter ("worker" or "plain"); each
// case waits at most ten seconds for its partner and fails if it never
// comes, so a run on one thread fails rather than hangs.
#include <atomic>
#include <chrono>
#include <thread>

#include "runner/check.h"
#include "runner/registry.h"
#include "runner/thread.h"

namespace {

using namespace std::chrono_literals;

struct Pair {
    std::atomic<int> running{0};
    std::atomic<bool> failed{false};
};
Pair worker_pair, plain_pair;

bool within_ten_seconds(const std::atomic<bool>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!done.load()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Both cases of the pair are running.
bool both_running(Pair& pair) {
    ++pair.running;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (pair.running.load() < 2) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TESTRUN_CASE(worker_fails_beside_a_partner) {
    CHECK_MSG(both_running(worker_pair), "the partner never started");
    runner::thread worker([] { CHECK_MSG(false, "the worker's failure"); });
    worker.join();
    worker_pair.failed = true;
}

TESTRUN_CASE(worker_partner_passes) {
    CHECK_MSG(both_running(worker_pair), "the partner never started");
    CHECK_MSG(within_ten_seconds(worker_pair.failed), "the worker never failed");
}

// A thread that belongs to no case: started before the run, as a library's
// own worker may be, and handed one case's work. Nobody can tell whose its
// failure is.
struct WorkerOfNoCase {
    std::atomic<bool> go{false}, quit{false}, done{false};
    std::thread thread{[this] {
        while (!go.load() && !quit.load()) std::this_thread::sleep_for(1ms);
        if (go.load()) CHECK_MSG(false, "the plain thread's failure");
        done = true;
    }};
    ~WorkerOfNoCase() {
        quit = true;
        thread.join();
    }
};
WorkerOfNoCase worker_of_no_case;

TESTRUN_CASE(plain_thread_fails_beside_a_partner) {
    CHECK_MSG(both_running(plain_pair), "the partner never started");
    worker_of_no_case.go = true;
    CHECK_MSG(within_ten_seconds(worker_of_no_case.done), "the plain thread never ended");
    plain_pair.failed = true;
}

TESTRUN_CASE(plain_partner_passes) {
    CHECK_MSG(both_running(plain_pair), "the partner never started");
    CHECK_MSG(within_ten_seconds(plain_pair.failed), "the plain thread never failed");
}
