// What the generated suites of every framework share: their settings and a
// case's work, processor time of the case's own thread (so that two cases
// sharing a processor each still do the whole work).
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace bench {

inline std::size_t setting(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : fallback;
}

inline std::uint64_t thread_cpu_ns() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

inline void burn_cpu_us(std::size_t us) {
    if (us == 0) return;
    const std::uint64_t until = thread_cpu_ns() + us * 1000;
    while (thread_cpu_ns() < until) {
    }
}

}  // namespace bench
