// The text of the live status line, and the arithmetic of columns it needs.
// Pure functions: the status line (status_line.h) draws what they return.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// What the status line shows at one moment.
struct StatusSnapshot {
    std::size_t done = 0;   // cases reported
    std::size_t total = 0;  // cases selected
    std::size_t failed = 0;
    std::chrono::steady_clock::duration elapsed{};
    struct Running {
        std::string_view name;  // the case's name, its bytes as they are
        std::chrono::steady_clock::duration running_for{};
    };
    std::vector<Running> in_flight;  // in any order
};

// "12/200 done, 1 failed, 3.4s; running: slow_case 2.1s, other 0.4s": the
// cases in flight longest first, every name made printable (lossy UTF-8,
// control characters as '?', at most 40 columns, and shorter where that
// lets its time show in `columns`), the whole cut to `columns` columns and
// never wider.
std::string status_text(const StatusSnapshot& snapshot, std::size_t columns);

// How long something has taken, as the status line shows it: "0.4s",
// "12s", "3m05s", "2h07m".
std::string short_duration(std::chrono::steady_clock::duration duration);

// The columns that `text` takes on a terminal: each code point one column,
// those of the wide scripts (from U+1100) two, zero-width ones (combining
// marks U+0300 to U+036F, U+200B to U+200F, U+2060 to U+2064, U+FEFF) and
// escape sequences (ESC [ ... final byte) none; bytes that are not UTF-8
// one each.
std::size_t display_columns(std::string_view text);

// Whether `text` is printable ASCII and colour changes (ESC [ digits and
// ';' m) only: then each byte outside the colour changes is one column for
// sure.
bool plain_with_colour(std::string_view text);

}  // namespace runner
