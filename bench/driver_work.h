// The work that benchmark 16 measures twice, by the runner's benchmark
// driver (driver_figure.cpp) and by a loop timed by hand (bench_all.cpp):
// a few hundred nanoseconds of integer mixing that depends on its input, so
// that nothing of it is known while compiling.
#pragma once

#include <cstdint>

namespace bench {

inline std::uint64_t mix_rounds(std::uint64_t seed) {
    std::uint64_t h = seed ^ 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 256; ++i) {
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= static_cast<std::uint64_t>(i);
    }
    return h;
}

}  // namespace bench
