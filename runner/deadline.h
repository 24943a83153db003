// When a time limit that starts now runs out. Limits come from settings and
// case attributes; one far beyond any run (as a mistaken attribute may give)
// must not wrap the clock round into a deadline in the past.
#pragma once

#include <chrono>

namespace runner {

// `start` + `limit`, or the clock's last point when that lies beyond it; a
// limit that is not positive has run out at `start`.
inline std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point start,
                                                            std::chrono::seconds limit) {
    using Clock = std::chrono::steady_clock;
    if (limit <= std::chrono::seconds::zero()) return start;
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start);
    if (limit >= room) return Clock::time_point::max();
    return start + limit;
}

}  // namespace runner
