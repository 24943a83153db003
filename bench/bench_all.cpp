// Runs the five benchmarks and prints their figures and ratios. Each
// comparison is measured side by side in one run (best of several rounds),
// since absolute figures drift between runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using support::Command;
using support::CommandResult;

struct Measure {
    double seconds = 1e300;
    long peak_rss_kib = 0;
};

// Best wall time of `rounds` runs of the command; its output goes to pipes.
Measure best_of(int rounds, const Command& command) {
    Measure best;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        auto result = support::run(command);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        auto* r = std::get_if<CommandResult>(&result);
        if (!r || r->exit_code != 0) {
            std::fprintf(stderr, "benchmark command failed: %s\n", command.program().c_str());
            std::exit(1);
        }
        best.seconds = std::min(best.seconds, seconds);
        best.peak_rss_kib = std::max(best.peak_rss_kib, r->peak_rss_kib);
    }
    return best;
}

// The bare launch: posix_spawn, three pipes, two reader threads, waitpid.
void bare_launch(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::exit(1);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[1]);
    auto drain = [](int fd) {
        char buffer[65536];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    };
    std::thread a(drain, out[0]), b(drain, err[0]);
    int status;
    ::waitpid(pid, &status, 0);
    a.join();
    b.join();
}

double per_launch(int launches, const std::function<void()>& launch) {
    auto start = Clock::now();
    for (int i = 0; i < launches; ++i) launch();
    return std::chrono::duration<double>(Clock::now() - start).count() / launches;
}

// Best of `rounds`, alternating the two launchers so drift hits both alike.
std::pair<double, double> side_by_side(int rounds, int launches, const std::function<void()>& a,
                                       const std::function<void()>& b) {
    double best_a = 1e300, best_b = 1e300;
    for (int r = 0; r < rounds; ++r) {
        best_a = std::min(best_a, per_launch(launches, a));
        best_b = std::min(best_b, per_launch(launches, b));
    }
    return {best_a, best_b};
}

void verdict(double ratio, double target, bool at_most = true) {
    bool met = at_most ? ratio <= target : ratio >= target;
    std::printf("  ratio %.2f (target %s %.2f): %s\n\n", ratio, at_most ? "<=" : ">=", target, met ? "met" : "NOT met");
}

}  // namespace

int main() {
    const std::string dir = BENCH_DIR;
    const std::string tests_dir = TESTS_DIR;
    std::printf("benchmarks on %u logical processors\n\n", std::thread::hardware_concurrency());

    {
        const int n = 10000;
        auto suite = [&](const char* threads) {
            return Command(tests_dir + "/many_cases").env("CASE_COUNT", std::to_string(n)).arg("--test-threads").arg(threads);
        };
        Measure ours1 = best_of(3, suite("1"));
        Measure ours2 = best_of(3, suite("2"));
        Measure floor = best_of(3, Command(dir + "/thread_floor").env("CASE_COUNT", std::to_string(n)));
        Measure gtest = best_of(3, Command(dir + "/gtest_suite").env("CASE_COUNT", std::to_string(n)));
        auto us = [&](const Measure& m) { return m.seconds / n * 1e6; };
        std::printf("1. runner overhead, %d empty cases, report to a pipe\n", n);
        std::printf("  floor (thread per case + same writes) %7.1f us/case\n", us(floor));
        std::printf("  ours, --test-threads 1                %7.1f us/case  peak %ld KiB\n", us(ours1), ours1.peak_rss_kib);
        std::printf("  ours, --test-threads 2                %7.1f us/case  peak %ld KiB\n", us(ours2), ours2.peak_rss_kib);
        std::printf("  GoogleTest (reference)                %7.1f us/case  peak %ld KiB\n", us(gtest), gtest.peak_rss_kib);
        std::printf("  ratio, 2 threads: %.2f\n", ours2.seconds / floor.seconds);
        verdict(ours1.seconds / floor.seconds, 1.2);
        std::printf("  memory: ours %ld KiB vs GoogleTest %ld KiB: %s\n\n", std::max(ours1.peak_rss_kib, ours2.peak_rss_kib),
                    gtest.peak_rss_kib,
                    std::max(ours1.peak_rss_kib, ours2.peak_rss_kib) <= gtest.peak_rss_kib ? "met" : "NOT met");
    }
    {
        const char* n = "2000";
        Measure ours = best_of(2, Command(tests_dir + "/many_cases")
                                      .env("CASE_COUNT", n)
                                      .env("BURN_US", "1000")
                                      .arg("--test-threads")
                                      .arg("2"));
        Measure gtest = best_of(2, Command(dir + "/gtest_suite").env("CASE_COUNT", n).env("BURN_US", "1000"));
        std::printf("2. parallel payoff, %s cases of 1 ms CPU each\n", n);
        std::printf("  ours, 2 threads %.3f s; GoogleTest, serial %.3f s\n", ours.seconds, gtest.seconds);
        verdict(ours.seconds / gtest.seconds, 0.55);
    }
    {
        const std::string trivial = dir + "/trivial_static";
        auto [fixture, floor] = side_by_side(
            5, 200, [&] { (void)support::run(Command(trivial)); }, [&] { bare_launch(trivial, {}); });
        std::printf("3. process runner, launching a static no-op program\n");
        std::printf("  fixture %.3f ms; floor (posix_spawn, pipes, two readers) %.3f ms\n", fixture * 1e3, floor * 1e3);
        verdict(fixture / floor, 1.15);
    }
    {
        const std::string trivial = dir + "/trivial_static";
        auto [vesk, floor] = side_by_side(
            5, 200, [&] { bare_launch(VESK_EXE, {"--help"}); }, [&] { bare_launch(trivial, {}); });
        std::printf("4. vesk start-up, vesk --help against a static no-op program\n");
        std::printf("  vesk %.3f ms; no-op %.3f ms\n", vesk * 1e3, floor * 1e3);
        verdict(vesk / floor, 1.3);
    }
    {
        const std::vector<std::string> names = {
            "extract_from_missing_plugin", "extract_from_valid_manifest", "handoff_child_does_not_wipe_inbox",
            "handoff_child_env_bypasses_duplicate_guard", "handoff_none_when_installpath_has_no_binary",
            "handoff_none_when_installpath_points_to_same_binary",
            "handoff_none_when_manifest_malformed_passes_through", "handoff_none_when_manifest_missing_passes_through",
            "handoff_none_when_qel_nolvex_missing", "is_same_file_literal_path_equality",
            "is_same_file_nonexistent_pair_returns_false", "trampoline_forwards_to_new_binary",
            "trampoline_guard_breaks_infinite_loop", "under_wrapper_env_causes_exit_2_and_defer_tag",
            "under_wrapper_env_without_handoff_polls_normally"};
        const std::string suite = tests_dir + "/handoff_integration";
        double longest = 0;
        std::string longest_name;
        for (const auto& name : names) {
            double s = best_of(1, Command(suite).arg("--exact").arg(name)).seconds;
            if (s > longest) longest = s, longest_name = name;
        }
        Measure whole = best_of(3, Command(suite));
        std::printf("5. the whole suite on the default thread count\n");
        std::printf("  all cases %.3f s; longest case alone (%s) %.3f s\n", whole.seconds, longest_name.c_str(), longest);
        verdict(whole.seconds / longest, 1.1);
    }
}
