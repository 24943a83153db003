// What measuring a benchmark gives: the figures the reports show, and how
// they are made from the timed samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runner {

struct BenchFigures {
    double median_ns = 0;        // per iteration, the median of the samples
    double deviation_ns = 0;     // per iteration: the slowest sample's less the fastest's
    double mib_per_second = 0;   // at the median, when the bytes per iteration were given; else 0
    std::uint64_t iterations = 0;  // per sample
    std::size_t samples = 0;
    double total_seconds = 0;    // the time of all samples together
};

// The figures of samples that each ran `iterations` iterations in the given
// nanoseconds (at least one sample, iterations at least 1), for work that
// handles `bytes_per_iteration` bytes (0: not given).
BenchFigures figures_of(const std::vector<std::uint64_t>& sample_ns, std::uint64_t iterations,
                        std::uint64_t bytes_per_iteration);

// The figures as the console report and the log file show them after
// "bench: ": "median 1234.5 ns/iter, spread 12.3 ns (25 samples of 4096)",
// and ", 512.00 MiB/s" with a throughput.
std::string bench_summary(const BenchFigures& figures);

// A figure as the JSON report writes it: at most three decimals, in the
// shortest form (1234.5, 12, 0.125).
std::string bench_number(double value);

}  // namespace runner
