// Runs the benchmarks and prints every figure with its comparison. Each
// comparison is interleaved round by round (A, B, A, B, ...) so that drift
// of the machine hits both sides alike, and reports the median of the
// per-round ratios with their spread (lowest to highest).
//   bench_all            every benchmark
//   bench_all 2 6        only benchmarks 2 and 6
//   bench_all --quick    every benchmark once, to see that each still runs
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/driver_work.h"
#include "runner/bench.h"
#include "tests/support/command.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

// Measures by launching other programs as child processes and timing them from here. Most
// benchmarks build a list of Contenders whose closures each return one Sample; interleave gathers
// these into one Series per contender, in the order of the list, so results are picked out by
// index afterwards. ratio then divides two Series round by round, and the outcome is printed
// beside its target, if it has one. A missed target only changes the printed word, whereas a
// command that fails under timed ends the whole process with status 1. The benchmarks run strictly
// one after another, since some of them change this process's environment or read its child
// accounting.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using support::Command;
using support::CommandResult;

// `--quick`: one round of each comparison and few repeats in a round, so
// that every benchmark runs to its end in a few minutes; its figures are
// not worth reading, only that each benchmark still runs.
bool quick = false;
int rounds_of(int full) { return quick ? 1 : full; }
int repeats_of(int full) { return quick ? std::max(1, full / 20) : full; }

struct Sample {
    double seconds = 0;
    long peak_rss_kib = 0;
};

struct Contender {
    std::string label;
    std::function<Sample()> run;
};

struct Series {
    // Kept in round order, because ratio pairs two series by index.
    std::vector<double> seconds;
    long peak_rss_kib = 0;

    // Sorts a copy, so that the stored order survives. An even count gives the mean of the two
    // middle values: 1, 2, 4, 9 has the median 3. Needs at least one entry.
    double median() const {
        std::vector<double> v = seconds;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

struct Ratio {
    double median, low, high;
};

// `numerator[i] / denominator[i]` per round.
Ratio ratio(const Series& numerator, const Series& denominator) {
    std::vector<double> r;
    // Both series must hold the same rounds in the same order. The median of the quotients is not
    // the quotient of the medians: 2, 4, 9 over 1, 4, 3 gives 2, 1, 3 with median 2, while the
    // medians alone would give 4 / 3.
    for (std::size_t i = 0; i < numerator.seconds.size(); ++i) r.push_back(numerator.seconds[i] / denominator.seconds[i]);
    std::sort(r.begin(), r.end());
    double median = r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
    return {median, r.front(), r.back()};
}

// Every contender once per round, in turn.
std::vector<Series> interleave(int rounds, const std::vector<Contender>& contenders) {
    std::vector<Series> series(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Sample s = contenders[i].run();
            series[i].seconds.push_back(s.seconds);
            // Times are kept per round, but memory only as the highest peak seen in any round.
            series[i].peak_rss_kib = std::max(series[i].peak_rss_kib, s.peak_rss_kib);
        }
    }
    return series;
}

// One run of the command to its end, output drained through pipes.
Sample timed(const Command& command, int expected_status = 0) {
    auto start = Clock::now();
    auto result = support::run(command);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Null when the run produced something other than a CommandResult; the message below then
    // shows -1 as the status.
    auto* r = std::get_if<CommandResult>(&result);
    if (!r || r->exit_code != expected_status) {
        std::fprintf(stderr, "benchmark command failed: %s (status %d)\n", command.program().c_str(),
                     r ? r->exit_code : -1);
        // The time of a failed run means nothing, so no figure is computed from it.
        std::exit(1);
    }
    return {seconds, r->peak_rss_kib};
}

// The least a launch with captured output takes: posix_spawn, three pipes,
// both output pipes read with poll in the calling thread, waitpid.
void floor_launch(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies that dup2 makes on
    // 0, 1 and 2 do not carry the flag. Otherwise the child would hold in[1] itself and never see
    // the end of its own input.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::exit(1);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Owns the texts that argv points into. It is filled completely before the first pointer is
    // taken, as growing the vector could move the strings.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn returns the error number itself, so anything but 0 is a failure.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[1]);
    // The child's ends had to be closed here first: with out[1] or err[1] still open in this
    // process, read would never report the end of the stream and the loop below would not finish.
    // Closing in[1] gives the child an empty standard input.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        // A poll that fails, for instance because a signal interrupted it, is simply repeated.
        if (::poll(fds, 2, -1) < 0) continue;
        for (pollfd& p : fds) {
            // poll ignores negative descriptors, so a stream that has ended can keep its slot with
            // -1.
            if (p.fd < 0 || p.revents == 0) continue;
            // Data is read and dropped. A hang-up without data also sets revents, and read then
            // returns 0, which closes the stream.
            if (::read(p.fd, buffer, sizeof buffer) <= 0) {
                ::close(p.fd);
                p.fd = -1;
                --open_streams;
            }
        }
    }
    // Waiting reaps the child and makes the measured time cover the launch up to its exit. The
    // status itself is not looked at.
    int status;
    ::waitpid(pid, &status, 0);
}

// What a guard adds to a launch at least: one fork of a small process that
// ends at once, and the wait for it.
void fork_and_wait() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status;
    ::waitpid(pid, &status, 0);
}

// Wraps a bare launch as a contender whose sample is the mean of `count` launches: 200 launches in
// 0.1 s give 0.0005 s. Averaging evens out single launches that are too short to compare one by
// one. The closures passed in refer to locals of the calling benchmark, which works because
// interleave finishes before that benchmark returns.
Contender launches(std::string label, int count, std::function<void()> launch) {
    return {std::move(label), [count, launch] {
                auto start = Clock::now();
                for (int i = 0; i < count; ++i) launch();
                return Sample{std::chrono::duration<double>(Clock::now() - start).count() / count, 0};
            }};
}

// For targets that are upper bounds; a median equal to the target counts as met. capture prints
// its own throughput line because that target is a lower bound.
void print_ratio(const char* what, const Ratio& r, double target, int rounds) {
    std::printf("  %s: ratio %.3f (spread %.3f-%.3f over %d rounds), target <= %.2f: %s\n", what, r.median, r.low,
                r.high, rounds, target, r.median <= target ? "met" : "NOT met");
}

std::string bench_dir = BENCH_DIR;
std::string tests_dir = TESTS_DIR;

// Settings travel in the environment, where the GoogleTest, Catch2 and doctest suites read them
// through bench::setting. With BURN_US at 0 burn_cpu_us returns at once, which makes the cases
// empty.
Command suite_command(const std::string& program, std::size_t cases, std::size_t burn_us = 0) {
    return Command(program).env("CASE_COUNT", std::to_string(cases)).env("BURN_US", std::to_string(burn_us));
}

void overhead() {
    const std::size_t n = 10000;
    const int rounds = rounds_of(7);
    auto ours = [&](const char* threads) {
        return suite_command(tests_dir + "/many_cases", n).arg("--test-threads").arg(threads);
    };
    std::vector<Contender> contenders = {
        {"floor", [&] { return timed(suite_command(bench_dir + "/thread_floor", n)); }},
        {"ours, 1 thread", [&] { return timed(ours("1")); }},
        {"ours, 2 threads", [&] { return timed(ours("2")); }},
        {"GoogleTest", [&] { return timed(suite_command(bench_dir + "/gtest_suite", n)); }},
    };
    if (BENCH_HAVE_CATCH2) contenders.push_back({"Catch2", [&] { return timed(suite_command(bench_dir + "/catch2_suite", n)); }});
    if (BENCH_HAVE_DOCTEST)
        contenders.push_back({"doctest", [&] { return timed(suite_command(bench_dir + "/doctest_suite", n)); }});
    auto series = interleave(rounds, contenders);
    std::printf("1. runner overhead: %zu empty cases, report to a pipe (median of %d rounds)\n", n, rounds);
    for (std::size_t i = 0; i < contenders.size(); ++i)
        std::printf("  %-16s %7.1f us/case  peak %6ld KiB\n", contenders[i].label.c_str(), series[i].median() / n * 1e6,
                    series[i].peak_rss_kib);
    std::printf("  (floor: a thread created and joined per case, the same report text in one write per event)\n");
    print_ratio("ours, 1 thread / floor", ratio(series[1], series[0]), 1.2, rounds);
    Ratio two = ratio(series[2], series[0]);
    std::printf("  ours, 2 threads / floor: ratio %.3f (spread %.3f-%.3f)\n", two.median, two.low, two.high);
    long ours_peak = std::max(series[1].peak_rss_kib, series[2].peak_rss_kib);
    std::printf("  memory: ours %ld KiB, GoogleTest %ld KiB: %s\n\n", ours_peak, series[3].peak_rss_kib,
                ours_peak <= series[3].peak_rss_kib ? "met" : "NOT met");
}

void parallel_payoff() {
    const std::size_t n = 2000, burn_us = 1000;
    const int rounds = rounds_of(5);
    std::vector<Contender> contenders = {
        {"ours, 2 threads",
         [&] { return timed(suite_command(tests_dir + "/many_cases", n, burn_us).arg("--test-threads").arg("2")); }},
        {"GoogleTest", [&] { return timed(suite_command(bench_dir + "/gtest_suite", n, burn_us)); }},
    };
    if (BENCH_HAVE_CATCH2)
        contenders.push_back({"Catch2", [&] { return timed(suite_command(bench_dir + "/catch2_suite", n, burn_us)); }});
    if (BENCH_HAVE_DOCTEST)
        contenders.push_back({"doctest", [&] { return timed(suite_command(bench_dir + "/doctest_suite", n, burn_us)); }});
    auto series = interleave(rounds, contenders);
    std::printf("2. parallel payoff: %zu cases of 1 ms of thread processor time each\n", n);
    for (std::size_t i = 0; i < contenders.size(); ++i)
        std::printf("  %-16s %.3f s%s\n", contenders[i].label.c_str(), series[i].median(), i == 0 ? "" : " (serial)");
    print_ratio("ours / GoogleTest", ratio(series[0], series[1]), 0.55, rounds);
    std::printf("\n");
}

void process_runner() {
    const int rounds = rounds_of(7), count = repeats_of(200);
    const std::string trivial = bench_dir + "/trivial_static";
    auto series = interleave(rounds, {launches("fixture", count, [&] { (void)support::run(Command(trivial)); }),
                                      launches("floor", count, [&] { floor_launch(trivial, {}); })});
    std::printf("3. process runner: launching a static no-op program, %d launches a round\n", count);
    std::printf("  fixture %.3f ms; floor (posix_spawn, pipes, poll in the calling thread) %.3f ms\n",
                series[0].median() * 1e3, series[1].median() * 1e3);
    print_ratio("fixture / floor", ratio(series[0], series[1]), 1.15, rounds);
    std::printf("\n");
}

void vesk_startup() {
    const int rounds = rounds_of(7), count = repeats_of(200);
    const std::string trivial = bench_dir + "/trivial_static";
    auto series = interleave(rounds, {launches("vesk", count, [&] { floor_launch(VESK_EXE, {"--help"}); }),
                                      launches("no-op", count, [&] { floor_launch(trivial, {}); })});
    std::printf("4. vesk start-up: vesk --help against a static no-op program\n");
    std::printf("  vesk %.3f ms; no-op %.3f ms\n", series[0].median() * 1e3, series[1].median() * 1e3);
    print_ratio("vesk / no-op", ratio(series[0], series[1]), 1.3, rounds);
    std::printf("\n");
}

void whole_suite() {
    const int rounds = rounds_of(5);
    const std::string suite = tests_dir + "/handoff_integration";
    // The case names, from the suite itself.
    std::vector<std::string> names;
    {
        auto listed = std::get<CommandResult>(support::run(Command(suite).arg("--list").arg("-q")));
        std::size_t at = 0;
        for (std::size_t end; (end = listed.stdout_bytes.find(": test\n", at)) != std::string::npos; at = end + 7)
            names.push_back(listed.stdout_bytes.substr(at, end - at));
    }
    Series whole, longest;
    for (int round = 0; round < rounds; ++round) {
        whole.seconds.push_back(timed(Command(suite)).seconds);
        double slowest = 0;
        for (const auto& name : names) slowest = std::max(slowest, timed(Command(suite).arg("--exact").arg(name)).seconds);
        longest.seconds.push_back(slowest);
    }
    std::printf("5. the whole suite (%zu cases) on the default thread count against its longest case alone\n",
                names.size());
    std::printf("  whole suite %.3f s; longest case %.3f s (medians; each round measures both)\n", whole.median(),
                longest.median());
    print_ratio("whole / longest", ratio(whole, longest), 1.1, rounds);
    std::printf("\n");
}

void capture() {
    const int rounds = rounds_of(7);
    const std::size_t mib = 100;
    auto writer = [&](std::size_t m) {
        return Command(tests_dir + "/many_cases").env("CASE_COUNT", "1").env("WRITE_MIB", std::to_string(m));
    };
    // The pipe's reader throws the bytes away: kept here, they would grow this
    // process, and a launched program's peak memory counts its launcher's.
    const std::string pipe_writer = bench_dir + "/pipe_writer";
    auto series = interleave(rounds, {{"capture", [&] { return timed(writer(mib)); }},
                                      launches("pipe", 1,
                                               [&] {
                                                   ::setenv("WRITE_MIB", std::to_string(mib).c_str(), 1);
                                                   floor_launch(pipe_writer, {});
                                                   ::unsetenv("WRITE_MIB");
                                               }),
                                      {"capture, no output", [&] { return timed(writer(0)); }}});
    Ratio speed = ratio(series[1], series[0]);  // pipe time / capture time: above 1 means capture is faster
    double extra_kib = static_cast<double>(series[0].peak_rss_kib - series[2].peak_rss_kib);
    double memory = extra_kib / static_cast<double>(mib * 1024);
    std::printf("6. capture: a case writes %zu MiB to std::cout in 80-byte lines\n", mib);
    std::printf("  captured %.3f s; a plain program writing to a pipe %.3f s\n", series[0].median(), series[1].median());
    std::printf("  throughput against the pipe: %.3f (spread %.3f-%.3f over %d rounds), target >= 1.00: %s\n",
                speed.median, speed.low, speed.high, rounds, speed.median >= 1.0 ? "met" : "NOT met");
    std::printf("  peak memory above the same program without output: %.3f x the bytes, target <= 1.10: %s\n\n", memory,
                memory <= 1.1 ? "met" : "NOT met");
}

// A failing case's output goes to the console report and to both report
// files, which keep it until the run ends: it should be held once, and
// written from where it lies.
void report_memory() {
    const int rounds = rounds_of(3);
    const std::size_t mib = 100;
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    // The console report (the output again, in the failures section) goes
    // to the null device: read here, it would grow this process, and a
    // launched program's peak memory counts its launcher's.
    auto failing = [&](std::size_t m) {
        return Command("/bin/sh")
            .arg("-c")
            .arg("exec \"$0\" > /dev/null")
            .arg(tests_dir + "/many_cases")
            .env("CASE_COUNT", "1")
            .env("WRITE_MIB", std::to_string(m))
            .env("WRITE_FAILS", "1")
            .env("TESTRUN_JUNIT_PATH", (dir.path() / "report.xml").string())
            .env("TESTRUN_JSON_PATH", (dir.path() / "events.json").string());
    };
    auto series = interleave(rounds, {{"writes and fails", [&] { return timed(failing(mib), 101); }},
                                      {"fails without output", [&] { return timed(failing(0), 101); }}});
    const double extra_kib = static_cast<double>(series[0].peak_rss_kib - series[1].peak_rss_kib);
    const double memory = extra_kib / static_cast<double>(mib * 1024);
    std::printf("12. a failing case's output in every report: a case writes %zu MiB to std::cout and fails, with the\n"
                "    pretty report and both report files (JUnit, JSON)\n",
                mib);
    std::printf("  peak %ld KiB; the same failing case without output %ld KiB\n", series[0].peak_rss_kib,
                series[1].peak_rss_kib);
    std::printf("  peak memory above it: %.3f x the bytes, target <= 2.00: %s\n\n", memory,
                memory <= 2.0 ? "met" : "NOT met");
}

void scaling() {
    const int rounds = rounds_of(5);
    auto ours = [&](std::size_t n) {
        return suite_command(tests_dir + "/many_cases", n).arg("--test-threads").arg("2");
    };
    auto series = interleave(rounds, {{"100,000 cases", [&] { return timed(ours(100000)); }},
                                      {"10,000 cases", [&] { return timed(ours(10000)); }}});
    Ratio r = ratio(series[0], series[1]);
    std::printf("7. scaling: empty cases on 2 threads, 100,000 against 10,000\n");
    std::printf("  %.3f s against %.3f s: %.2f x the time for 10 x the cases (spread %.2f-%.2f; linear is 10)\n\n",
                series[0].median(), series[1].median(), r.median, r.low, r.high);
}

// What listing costs two programs, interleaved: per program the median wall
// clock and processor time (the children's user and system time, which does
// not count other load on a shared machine) of one listing, and their ratios.
struct ListingCost {
    Series wall[2], processor[2];
    Ratio wall_ratio, processor_ratio;
};

ListingCost compare_listings(const std::string (&programs)[2], int rounds, int count) {
    ListingCost cost;
    for (int round = 0; round < rounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            const Command command = Command(bench_dir + "/" + programs[p]).arg("--list");
            rusage before, after;
            ::getrusage(RUSAGE_CHILDREN, &before);
            double seconds = 0;
            for (int i = 0; i < count; ++i) seconds += timed(command).seconds;
            ::getrusage(RUSAGE_CHILDREN, &after);
            auto used = [](const rusage& u) {
                return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            };
            cost.wall[p].seconds.push_back(seconds / count);
            cost.processor[p].seconds.push_back((used(after) - used(before)) / count);
        }
    }
    cost.wall_ratio = ratio(cost.wall[0], cost.wall[1]);
    cost.processor_ratio = ratio(cost.processor[0], cost.processor[1]);
    return cost;
}

// Start-up with registered cases: collecting and sorting them happens
// before anything is listed, so listing shows its whole cost.
void registration() {
    const int rounds = rounds_of(11), count = repeats_of(20);
    const double cases = 10000;  // as generated by bench/CMakeLists.txt
    const std::string programs[] = {"registered_cases", "table_cases"};
    const ListingCost cost = compare_listings(programs, rounds, count);
    std::printf("8. registration: 10,000 cases listed (--list), registered by macro against the same in a table\n");
    std::printf("  wall clock: registered %.2f ms, table %.2f ms; processor time: registered %.2f ms, table %.2f ms\n",
                cost.wall[0].median() * 1e3, cost.wall[1].median() * 1e3, cost.processor[0].median() * 1e3,
                cost.processor[1].median() * 1e3);
    std::printf("  (each round the mean of %d listings; medians of %d rounds)\n", count, rounds);
    const Ratio &p = cost.processor_ratio, &w = cost.wall_ratio;
    std::printf("  registered / table: processor time %.3f (spread %.3f-%.3f), wall clock %.3f (spread %.3f-%.3f)\n",
                p.median, p.low, p.high, w.median, w.low, w.high);
    // What a registered case adds, against what the runner spends per case
    // in a run (benchmark 1).
    std::printf("  added processor time: %.2f us per case\n\n",
                (cost.processor[0].median() - cost.processor[1].median()) / cases * 1e6);
}

// Table rows against plain cases: one registration that makes 10,000 cases
// (names made from the rows' values) against 10,000 registered one by one.
void table_rows() {
    const int rounds = rounds_of(11), count = repeats_of(20);
    const std::string programs[] = {"table_rows", "registered_cases"};
    const ListingCost cost = compare_listings(programs, rounds, count);
    std::printf("11. table rows: 10,000 cases made by one table, listed (--list), against 10,000 registered by macro\n");
    std::printf("  wall clock: rows %.2f ms, registered %.2f ms; processor time: rows %.2f ms, registered %.2f ms\n",
                cost.wall[0].median() * 1e3, cost.wall[1].median() * 1e3, cost.processor[0].median() * 1e3,
                cost.processor[1].median() * 1e3);
    std::printf("  (each round the mean of %d listings; medians of %d rounds)\n", count, rounds);
    print_ratio("rows / registered, processor time", cost.processor_ratio, 1.2, rounds);
    const Ratio& w = cost.wall_ratio;
    std::printf("  rows / registered, wall clock %.3f (spread %.3f-%.3f)\n\n", w.median, w.low, w.high);
}

// Isolation overhead: an empty case in a process of its own, one at a time,
// against launching the same program to do nothing (it lists no cases); the
// cases' processes forked by the fork server, and started from the
// executable's file.
void isolation_overhead() {
    const int rounds = rounds_of(7);
    const std::size_t cases = 200;
    const std::string suite = tests_dir + "/many_cases";
    auto isolated = [&](const char* fork_server) -> Contender {
        return {fork_server, [&, fork_server] {
                    Command run = suite_command(suite, cases)
                                      .env("TESTRUN_ISOLATE", "1")
                                      .env("TESTRUN_FORK_SERVER", fork_server)
                                      .arg("--test-threads")
                                      .arg("1");
                    Sample s = timed(run);
                    s.seconds /= cases;
                    return s;
                }};
    };
    ::setenv("CASE_COUNT", "0", 1);
    auto series = interleave(rounds, {isolated("1"), isolated("0"),
                                      launches("floor", static_cast<int>(cases), [&] { floor_launch(suite, {"--list"}); })});
    ::unsetenv("CASE_COUNT");
    std::printf("9. isolation overhead: %zu empty cases, each in a process of its own, one at a time\n", cases);
    std::printf("  per case: forked by the fork server %.3f ms, started from the file %.3f ms; floor (posix_spawn, "
                "pipes, waitpid of the same program doing nothing) %.3f ms\n",
                series[0].median() * 1e3, series[1].median() * 1e3, series[2].median() * 1e3);
    print_ratio("fork server / floor", ratio(series[0], series[2]), 0.5, rounds);
    print_ratio("from the file / floor", ratio(series[1], series[2]), 1.2, rounds);
    std::printf("\n");
}

// The integration cases in the isolation mode (the fork server, and the
// cases started from the file) against the thread mode.
void isolated_suite() {
    const int rounds = rounds_of(5);
    const std::string suite = tests_dir + "/handoff_integration";
    auto isolated = [&](const char* fork_server) -> Contender {
        return {fork_server, [&, fork_server] {
                    return timed(Command(suite).env("TESTRUN_ISOLATE", "1").env("TESTRUN_FORK_SERVER", fork_server));
                }};
    };
    auto series = interleave(rounds, {isolated("1"), isolated("0"), {"threads", [&] { return timed(Command(suite)); }}});
    std::printf("10. the integration cases in the isolation mode against the thread mode (default thread count)\n");
    std::printf("  isolated: fork server %.3f s, from the file %.3f s; threads %.3f s\n", series[0].median(),
                series[1].median(), series[2].median());
    print_ratio("fork server / threads", ratio(series[0], series[2]), 1.05, rounds);
    print_ratio("from the file / threads", ratio(series[1], series[2]), 1.05, rounds);
    std::printf("\n");
}

// Start-up of a run of one case, which every case pays when each runs in a
// process of its own (CTest's test per case, the isolation mode from the
// file): one empty case, reported to a pipe, against GoogleTest's binary
// with one empty test.
void one_case_startup() {
    const int rounds = rounds_of(7), count = repeats_of(200);
    const std::string ours = tests_dir + "/many_cases", theirs = bench_dir + "/gtest_suite";
    ::setenv("CASE_COUNT", "1", 1);
    const std::vector<std::string> discovered = {"--exact", "--testrun-discovered", "--", "case_000000"};
    auto series = interleave(rounds, {launches("ours", count, [&] { floor_launch(ours, {}); }),
                                      launches("GoogleTest", count, [&] { floor_launch(theirs, {}); }),
                                      launches("discovered", count, [&] { floor_launch(ours, discovered); }),
                                      launches("fork", count, [] { fork_and_wait(); })});
    ::unsetenv("CASE_COUNT");
    std::printf("15. start-up of a run of one empty case, against GoogleTest's binary with one empty test\n");
    std::printf("  ours %.3f ms; GoogleTest %.3f ms\n", series[0].median() * 1e3, series[1].median() * 1e3);
    print_ratio("ours / GoogleTest", ratio(series[0], series[1]), 1.0, rounds);
    // A discovered test's run goes on in a process that a guard forks and
    // waits for: the whole launch as CTest makes it, against the same run
    // without discovery, and what a bare fork and wait of this process cost.
    std::printf("  discovered test (guarded) %.3f ms; a bare fork and wait %.3f ms\n", series[2].median() * 1e3,
                series[3].median() * 1e3);
    print_ratio("discovered / ours", ratio(series[2], series[0]), 1.10, rounds);
    std::printf("\n");
}

// Case discovery of 100,000 cases as runner_discover_cases runs it after a
// build (the discovery script, which asks the executable for the lines of
// the CTest file and writes them), against the executable's listing alone.
// Processor time beside the wall clock, as for benchmark 8.
void discovery() {
    const int rounds = rounds_of(5);
    const std::size_t cases = 100000;
    char scratch_template[] = "/tmp/bench-discovery-XXXXXX";
    if (!::mkdtemp(scratch_template)) std::exit(1);
    const std::string scratch = scratch_template;
    const std::string settings = scratch + "/settings.cmake", cases_file = scratch + "/cases.cmake";
    if (FILE* f = std::fopen(settings.c_str(), "w")) {
        std::fputs("set(TEST_PREFIX [==[many_cases.]==])\nset(TEST_EXTRA_ARGS \"\")\n"
                   "set(TEST_PROPERTIES [==[LABELS;bench]==])\nset(XML_OUTPUT_DIR [==[/tmp/reports]==])\n"
                   "set(TEST_LAUNCHER \"\")\nset(DISCOVERY_TIMEOUT 300)\n",
                   f);
        std::fclose(f);
    }
    const std::string suite = tests_dir + "/many_cases";
    const Command script = Command(CMAKE_COMMAND)
                               .env("CASE_COUNT", std::to_string(cases))
                               .arg("-D")
                               .arg("TEST_EXECUTABLE=" + suite)
                               .arg("-D")
                               .arg("SETTINGS_FILE=" + settings)
                               .arg("-D")
                               .arg("CASES_FILE=" + cases_file)
                               .arg("-P")
                               .arg(ADD_CASES_SCRIPT);
    const Command listing = Command(suite)
                                .env("CASE_COUNT", std::to_string(cases))
                                .arg("--testrun-list=ctest-1")
                                .arg("--testrun-test-prefix=many_cases.")
                                .arg("--testrun-ctest-command=[==[" + suite + "]==] --exact --testrun-discovered --")
                                .arg("--testrun-ctest-properties=[==[LABELS]==] [==[bench]==]")
                                .arg("--testrun-xml-output-dir=/tmp/reports");
    Series wall[2], processor[2];
    for (int round = 0; round < rounds; ++round) {
        const Command* commands[] = {&script, &listing};
        for (int c = 0; c < 2; ++c) {
            rusage before, after;
            ::getrusage(RUSAGE_CHILDREN, &before);
            wall[c].seconds.push_back(timed(*commands[c]).seconds);
            ::getrusage(RUSAGE_CHILDREN, &after);
            auto used = [](const rusage& u) {
                return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            };
            processor[c].seconds.push_back(used(after) - used(before));
        }
    }
    std::remove(cases_file.c_str());
    std::remove(settings.c_str());
    ::rmdir(scratch.c_str());
    std::printf("13. case discovery: %zu cases, the whole discovery script against the executable's listing alone\n",
                cases);
    std::printf("  discovery %.3f s (processor %.3f s); listing alone %.3f s (processor %.3f s) (medians of %d rounds)\n",
                wall[0].median(), processor[0].median(), wall[1].median(), processor[1].median(), rounds);
    Ratio r = ratio(wall[0], wall[1]);
    std::printf("  discovery / listing: %.3f (spread %.3f-%.3f)\n\n", r.median, r.low, r.high);
}

// Compile time of checks: the same checks (bench/generate_checks.cmake)
// compiled to an object file with this runner's checks, with GoogleTest's
// and with doctest's, without optimisation and with it, rounds interleaved.
// Processor time (the compiler's user and system time) is reported beside
// the wall-clock time, since it does not count other load on a shared
// machine. Two files: 1,000 checks (100 cases of 10), and a test file as a
// team writes many (50 cases of 5), where what every file includes weighs
// most. `prefix` names the generated files; the targets are the most our
// processor time may be, against doctest's at -O0 and against the faster of
// the others at -O2.
void check_compile_time(const char* title, const std::string& prefix, double target_O0, double target_O2) {
    const int rounds = rounds_of(5);
    const std::string compiler = BENCH_CXX;
    struct Framework {
        const char* label;
        std::string source, include;
    };
    std::vector<Framework> frameworks = {{"ours", prefix + "ours.cpp", BENCH_RUNNER_INCLUDE},
                                         {"GoogleTest", prefix + "gtest.cpp", BENCH_GTEST_INCLUDE}};
    if (BENCH_HAVE_DOCTEST) frameworks.push_back({"doctest", prefix + "doctest.cpp", BENCH_DOCTEST_INCLUDE});
    auto processor_seconds = [] {
        rusage used;
        ::getrusage(RUSAGE_CHILDREN, &used);
        return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
               static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    };
    std::printf("14. compile time of %s, one object file\n", title);
    for (const char* level : {"-O0", "-O2"}) {
        std::vector<Series> wall(frameworks.size()), processor(frameworks.size());
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t f = 0; f < frameworks.size(); ++f) {
                Command command(compiler);
                command.arg("-std=c++20").arg(level);
                // Include directories separated by '|'.
                for (std::size_t at = 0, end; at < frameworks[f].include.size(); at = end + 1) {
                    end = std::min(frameworks[f].include.find('|', at), frameworks[f].include.size());
                    if (end > at) command.arg("-I" + frameworks[f].include.substr(at, end - at));
                }
                command.arg("-c");
                command.arg(bench_dir + "/" + frameworks[f].source).arg("-o").arg("/dev/null");
                const double before = processor_seconds();
                wall[f].seconds.push_back(timed(command).seconds);
                processor[f].seconds.push_back(processor_seconds() - before);
            }
        }
        std::printf("  %s, processor time:", level);
        for (std::size_t f = 0; f < frameworks.size(); ++f)
            std::printf(" %s %.2f s;", frameworks[f].label, processor[f].median());
        std::printf(" wall clock:");
        for (std::size_t f = 0; f < frameworks.size(); ++f)
            std::printf(" %s %.2f s%s", frameworks[f].label, wall[f].median(), f + 1 < frameworks.size() ? ";" : "\n");
        // Without optimisation against doctest where it is there; with it
        // (and without doctest) against the faster of the others.
        std::size_t against = 1;
        const bool optimised = std::string_view(level) == "-O2";
        if (BENCH_HAVE_DOCTEST && !optimised) {
            against = 2;
        } else {
            for (std::size_t f = 2; f < frameworks.size(); ++f)
                if (processor[f].median() < processor[against].median()) against = f;
        }
        const std::string label = std::string("ours / ") + frameworks[against].label +
                                  (optimised ? " (the faster of the others)" : "");
        const double target = optimised ? target_O2 : target_O0;
        print_ratio((label + ", processor time").c_str(), ratio(processor[0], processor[against]), target, rounds);
        print_ratio((label + ", wall clock").c_str(), ratio(wall[0], wall[against]), target, rounds);
    }
    std::printf("\n");
}

// The benchmark driver's figure (TESTRUN_BENCH, --bench: its median per
// iteration, read from the JSON report file) against a loop of the same
// work timed by hand in this process, each iteration's input and result
// kept from the optimiser the same way; rounds interleaved.
void driver_figure() {
    const int rounds = rounds_of(7);
    char scratch_template[] = "/tmp/bench-driver-XXXXXX";
    if (!::mkdtemp(scratch_template)) std::exit(1);
    const std::string events = std::string(scratch_template) + "/events.json";
    const Contender driver{"driver", [&] {
                               timed(Command(bench_dir + "/driver_figure").env("TESTRUN_JSON_PATH", events).arg("--bench"));
                               const std::string lines = support::read_file(events);
                               const std::string key = "\"median\": ";
                               const std::size_t at = lines.find(key);
                               if (at == std::string::npos) {
                                   std::fprintf(stderr, "no median in the driver's report:\n%s\n", lines.c_str());
                                   std::exit(1);
                               }
                               return Sample{std::strtod(lines.c_str() + at + key.size(), nullptr) * 1e-9, 0};
                           }};
    const Contender by_hand{"by hand", [] {
                                // About as long as the driver's samples together.
                                const std::uint64_t iterations = 1'000'000;
                                std::uint64_t seed = 1;
                                const auto start = Clock::now();
                                for (std::uint64_t i = 0; i < iterations; ++i) {
                                    runner::keep(seed);
                                    auto result = bench::mix_rounds(seed);
                                    runner::keep(result);
                                }
                                const double took = std::chrono::duration<double>(Clock::now() - start).count();
                                return Sample{took / static_cast<double>(iterations), 0};
                            }};
    auto series = interleave(rounds, {driver, by_hand});
    std::remove(events.c_str());
    ::rmdir(scratch_template);
    std::printf("16. the benchmark driver's figure against a loop of the same work timed by hand\n");
    std::printf("  driver %.2f ns per iteration; by hand %.2f ns\n", series[0].median() * 1e9, series[1].median() * 1e9);
    const Ratio r = ratio(series[0], series[1]);
    std::printf("  driver / by hand: ratio %.3f (spread %.3f-%.3f over %d rounds), target 0.95-1.05: %s\n\n", r.median,
                r.low, r.high, rounds, r.median >= 0.95 && r.median <= 1.05 ? "met" : "NOT met");
}

// One run on a terminal of its own (a pseudo-terminal, read as fast as a
// terminal would), timed.
Sample timed_on_terminal(const Command& command) {
    auto start = Clock::now();
    auto result = support::run_on_terminal(command, 120, std::chrono::minutes(5),
                                           {"CTEST_INTERACTIVE_DEBUG_MODE", "DASHBOARD_TEST_FROM_CTEST"});
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto* r = std::get_if<support::TerminalRun>(&result);
    if (!r || r->exit_code != 0 || r->timed_out) {
        std::fprintf(stderr, "benchmark command failed on a terminal: %s\n", command.program().c_str());
        std::exit(1);
    }
    return {seconds, 0};
}

// Benchmark 1's run with everything a person can ask to see of it: the
// trace file, the HTML page and the slowest cases, its report into a pipe;
// and on a terminal the same with the live status line too, against the
// terminal without any of it (TESTRUN_STATUS=0), since the line only ever
// draws on a terminal.
void seeing_a_run() {
    const std::size_t n = 10000;
    const int rounds = rounds_of(7);
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    auto plain = [&] { return suite_command(tests_dir + "/many_cases", n).arg("--test-threads").arg("1"); };
    auto seen = [&] {
        return plain()
            .env("TESTRUN_TRACE_PATH", (dir.path() / "trace.json").string())
            .env("TESTRUN_HTML_PATH", (dir.path() / "report.html").string())
            .env("TESTRUN_SLOWEST", "10");
    };
    auto series = interleave(rounds, {{"pipe", [&] { return timed(plain()); }},
                                      {"pipe, all", [&] { return timed(seen()); }},
                                      {"terminal", [&] { return timed_on_terminal(plain().env("TESTRUN_STATUS", "0")); }},
                                      {"terminal, all", [&] { return timed_on_terminal(seen().env("TESTRUN_STATUS", "1")); }}});
    std::printf("17. seeing a run: benchmark 1 (%zu empty cases, 1 thread) with the trace file, the HTML page and the "
                "slowest cases (and on a terminal the status line) against nothing asked (median of %d rounds)\n",
                n, rounds);
    const char* labels[] = {"pipe, nothing asked", "pipe, all asked", "terminal, nothing asked", "terminal, all asked"};
    for (std::size_t i = 0; i < series.size(); ++i)
        std::printf("  %-24s %7.1f us/case\n", labels[i], series[i].median() / n * 1e6);
    std::printf("  (files: trace %ju KiB, page %ju KiB)\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir.path() / "trace.json") / 1024),
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir.path() / "report.html") / 1024));
    print_ratio("pipe: all asked / nothing asked", ratio(series[1], series[0]), 1.1, rounds);
    print_ratio("terminal: all asked / nothing asked", ratio(series[3], series[2]), 1.1, rounds);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::set<int> only;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--quick") quick = true;
        else only.insert(std::atoi(argv[i]));
    }
    auto wanted = [&](int n) { return only.empty() || only.count(n); };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is known
    std::printf("benchmarks on %u logical processors%s\n\n", std::thread::hardware_concurrency(),
                quick ? " (quick: one round each, figures not worth reading)" : "");
    if (wanted(1)) overhead();
    if (wanted(2)) parallel_payoff();
    if (wanted(3)) process_runner();
    if (wanted(4)) vesk_startup();
    if (wanted(5)) whole_suite();
    if (wanted(6)) capture();
    if (wanted(7)) scaling();
    if (wanted(8)) registration();
    if (wanted(9)) isolation_overhead();
    if (wanted(10)) isolated_suite();
    if (wanted(11)) table_rows();
    if (wanted(12)) report_memory();
    if (wanted(13)) discovery();
    if (wanted(14)) {
        check_compile_time("1,000 checks (100 cases, half that stop and half that go on)", "checks_", 1.0, 1.0);
        check_compile_time("a test file of 50 cases of 5 checks", "small_checks_", 0.95, 1.0);
    }
    if (wanted(15)) one_case_startup();
    if (wanted(16)) driver_figure();
    if (wanted(17)) seeing_a_run();
}
