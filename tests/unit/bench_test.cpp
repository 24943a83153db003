// The benchmark driver: the figures it makes of its samples, how it sizes
// and counts them, what it tells the reports, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "runner/bench.h"

namespace {

using namespace std::chrono_literals;
using runner::Bench;
using runner::BenchFigures;
using runner::BenchPlan;

TEST(BenchFigures, FromTheSamples) {
    struct {
        std::vector<std::uint64_t> sample_ns;
        std::uint64_t iterations, bytes;
        double median, deviation, mib_per_second, total_seconds;
    } cases[] = {
        // Per iteration 30, 10, 20: the middle one, and the slowest less the fastest.
        {{300, 100, 200}, 10, 0, 20, 20, 0, 600e-9},
        {{50, 10, 40, 20, 30}, 1, 0, 30, 40, 0, 150e-9},
        // An even count: halfway between the middle two.
        {{100, 400, 200, 300}, 1, 0, 250, 300, 0, 1000e-9},
        // A MiB in a microsecond, at the median.
        {{1000, 3000, 2000}, 1, 1024 * 1024, 2000, 2000, 500000, 6000e-9},
        // Work that took no time has no throughput.
        {{0, 0}, 8, 64, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const BenchFigures f = runner::figures_of(c.sample_ns, c.iterations, c.bytes);
        EXPECT_DOUBLE_EQ(f.median_ns, c.median) << c.sample_ns.size();
        EXPECT_DOUBLE_EQ(f.deviation_ns, c.deviation) << c.sample_ns.size();
        EXPECT_DOUBLE_EQ(f.mib_per_second, c.mib_per_second) << c.sample_ns.size();
        EXPECT_DOUBLE_EQ(f.total_seconds, c.total_seconds) << c.sample_ns.size();
        EXPECT_EQ(f.samples, c.sample_ns.size());
        EXPECT_EQ(f.iterations, c.iterations);
    }
}

TEST(BenchFigures, AsTheReportsWriteThem) {
    struct {
        double value;
        const char* text;
    } numbers[] = {{1234.25, "1234"}, {123.456, "123.5"}, {12.3456, "12.35"}, {1.23456, "1.235"}, {100.0, "100"},
                   {2.5, "2.5"},      {9.9996, "10"},     {0.0004, "0"},      {0.0, "0"},        {-1.0, "0"},
                   // At each step, the fewer decimals.
                   {10.123, "10.12"}, {100.123, "100.1"}, {1000.4, "1000"}};
    for (const auto& n : numbers) EXPECT_EQ(runner::bench_number(n.value), n.text) << n.value;

    EXPECT_EQ(runner::bench_summary(BenchFigures{1234.25, 12.25, 0, 4096, 25, 1}),
              "median 1234 ns/iter, spread 12.25 ns (25 samples of 4096)");
    EXPECT_EQ(runner::bench_summary(BenchFigures{100.5, 4.5, 512.004, 116043, 1, 1}),
              "median 100.5 ns/iter, spread 4.5 ns (1 sample of 116043), 512.00 MiB/s");
}

// Without --bench the work runs once, as a plain case's would.
TEST(BenchDriver, OnceWhenNotMeasuring) {
    Bench driver(false);
    int calls = 0;
    driver.iter([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(driver.figures().has_value());
    EXPECT_FALSE(driver.problem().has_value());
}

// Quick work gets many iterations per sample and the planned number of
// samples, all of them counted in the figures.
TEST(BenchDriver, SamplesQuickWork) {
    const BenchPlan plan{.warm_up = 2ms, .sample = 1ms, .samples = 7, .budget = 1s, .min_samples = 3};
    Bench driver(true, plan);
    driver.bytes_per_iteration(64);
    std::uint64_t calls = 0;
    driver.iter([&] {
        ++calls;
        return calls * 3;
    });
    ASSERT_TRUE(driver.figures().has_value());
    const BenchFigures& f = *driver.figures();
    EXPECT_EQ(f.samples, 7u);
    EXPECT_GT(f.iterations, 100u);
    // Warm-up and sizing ran the work too.
    EXPECT_GT(calls, f.iterations * f.samples);
    EXPECT_GT(f.median_ns, 0);
    // The mean of the samples lies within their spread of the median.
    const double mean = f.total_seconds * 1e9 / static_cast<double>(f.iterations * f.samples);
    EXPECT_LE(std::abs(mean - f.median_ns), f.deviation_ns + 1e-9);
    EXPECT_NEAR(f.mib_per_second, 64 / (f.median_ns / 1e9) / (1024 * 1024), 1e-6 * f.mib_per_second);
    EXPECT_FALSE(driver.problem().has_value());
}

// Work slower than a sample runs once per sample, and gets only as many
// samples as the budget holds, but at least the minimum.
TEST(BenchDriver, FewerSamplesOfSlowWork) {
    const BenchPlan plan{.warm_up = 1ms, .sample = 1ms, .samples = 25, .budget = 10ms, .min_samples = 3};
    Bench driver(true, plan);
    int calls = 0;
    driver.iter([&] {
        ++calls;
        std::this_thread::sleep_for(4ms);
    });
    ASSERT_TRUE(driver.figures().has_value());
    EXPECT_EQ(driver.figures()->iterations, 1u);
    EXPECT_EQ(driver.figures()->samples, 3u);
    EXPECT_GE(driver.figures()->median_ns, 4e6);
    // One call warms up (it lasts past the warm-up and a sample), one per
    // sample: a sample times exactly its iterations.
    EXPECT_EQ(calls, 4);
}

// A benchmark measures one piece of work: a body that hands it none, or
// more than one, is told so, and a second piece does not run.
TEST(BenchDriver, OneCallOfIter) {
    Bench none(true);
    EXPECT_EQ(none.problem(), "the benchmark did not call Bench::iter, so it measured nothing");

    Bench twice(false);
    int first = 0, second = 0;
    twice.iter([&] { ++first; });
    twice.iter([&] { ++second; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(twice.problem(), "the benchmark called Bench::iter 2 times; a benchmark measures one piece of work, in one call");
}

}  // namespace
