// Stress: the integration cases run 50 times back to back in one process
// with 8 threads each time. Every run must pass and leave no temporary
// directory, open file descriptor or thread behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "runner/report/output.h"
#include "runner/run_main.h"

#define main handoff_integration_main
#include "tests/handoff_integration.cpp"
#undef main

namespace {

std::size_t entries(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// Case threads are detached and may still be ending when a run returns.
std::size_t settled_thread_count(std::size_t expected) {
    std::size_t threads = entries("/proc/self/task");
    for (int i = 0; i < 200 && threads > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        threads = entries("/proc/self/task");
    }
    return threads;
}

}  // namespace

int main() {
    constexpr int runs = 50;
    auto scratch = std::get<ScratchDir>(ScratchDir::create());
    // This program's own temporary directory, so leftovers can be counted.
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    // Each run's report goes to a memory file, shown only when the run fails.
    int report = ::dup(STDOUT_FILENO);
    int run_report = ::memfd_create("stress-report", MFD_CLOEXEC);
    ::dup2(run_report, STDOUT_FILENO);

    const std::size_t fds = entries("/proc/self/fd");
    const std::size_t threads = entries("/proc/self/task");
    const std::vector<std::string> args = {"stress", "--test-threads", "8"};
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        ::ftruncate(STDOUT_FILENO, 0);
        ::lseek(STDOUT_FILENO, 0, SEEK_SET);
        int status = runner::run_main(args, cases, runner::process_settings());
        std::size_t left = entries(scratch.path());
        std::size_t open_fds = entries("/proc/self/fd");
        std::size_t live_threads = settled_thread_count(threads);
        if (status != 0 || left != 0 || open_fds != fds || live_threads != threads) {
            dprintf(report, "run %d: status %d, %zu temporary entries left, %zu fds (was %zu), %zu threads (was %zu)\n",
                    run, status, left, open_fds, fds, live_threads, threads);
            ++failures;
            ::lseek(run_report, 0, SEEK_SET);
            char buffer[65536];
            for (ssize_t n; (n = ::read(run_report, buffer, sizeof buffer)) > 0;)
                runner::write_all(report, {buffer, static_cast<std::size_t>(n)});
        }
    }
    dprintf(report, "%d of %d runs clean\n", runs - failures, runs);
    return failures == 0 ? 0 : 1;
}
