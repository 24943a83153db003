/*
 * Turns a benchmark's sample times into per-iteration figures and words them for people to read.
 * Bench::measure hands its samples to figures_of, and bench_summary builds its line from the
 * result, passing median and spread through bench_number while throughput keeps two decimals.
 */
#include "testrun/bench_figures.h"

#include <algorithm>
#include <cmath>

#include "runner/text.h"

namespace runner {

BenchFigures figures_of(const std::vector<std::uint64_t>& sample_ns, std::uint64_t iterations,
                        std::uint64_t bytes_per_iteration) {
    BenchFigures figures;
    // Returns all-zero figures, since the steps below divide by `iterations` and read the first
    // and last sample.
    if (sample_ns.empty() || iterations == 0) return figures;
    std::vector<double> per_iteration;
    per_iteration.reserve(sample_ns.size());
    std::uint64_t total = 0;
    for (std::uint64_t ns : sample_ns) {
        per_iteration.push_back(static_cast<double>(ns) / static_cast<double>(iterations));
        total += ns;
    }
    std::sort(per_iteration.begin(), per_iteration.end());
    const std::size_t n = per_iteration.size();
    // The median needs the sorted order; an even count averages the middle two: 100, 200, 300 and
    // 400 give 250, with a spread of 300.
    figures.median_ns = n % 2 == 1 ? per_iteration[n / 2] : (per_iteration[n / 2 - 1] + per_iteration[n / 2]) / 2;
    figures.deviation_ns = per_iteration.back() - per_iteration.front();
    // Work too quick for the clock reads as taking no time: it has no
    // throughput to show rather than an endless one.
    if (bytes_per_iteration != 0 && figures.median_ns > 0)
        figures.mib_per_second = static_cast<double>(bytes_per_iteration) / (figures.median_ns / 1e9) / (1024.0 * 1024.0);
    figures.iterations = iterations;
    figures.samples = n;
    figures.total_seconds = static_cast<double>(total) / 1e9;
    return figures;
}

std::string bench_number(double value) {
    if (!std::isfinite(value) || value <= 0) return "0";
    // About four significant digits: finer would be noise.
    const int decimals = value < 10 ? 3 : value < 100 ? 2 : value < 1000 ? 1 : 0;
    std::string text = fixed_decimal(value, decimals);
    // Only zeros after a decimal point may go: without this test 1200, written with no decimals,
    // would shrink to 12.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        // 12.00 has become "12." by now, so the bare point goes too.
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string bench_summary(const BenchFigures& f) {
    std::string text = "median " + bench_number(f.median_ns) + " ns/iter, spread " + bench_number(f.deviation_ns) +
                       " ns (" + std::to_string(f.samples) + (f.samples == 1 ? " sample of " : " samples of ") +
                       std::to_string(f.iterations) + ")";
    if (f.mib_per_second > 0) text += ", " + fixed_decimal(f.mib_per_second, 2) + " MiB/s";
    return text;
}

}  // namespace runner
