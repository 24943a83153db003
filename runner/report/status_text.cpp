#include "runner/report/status_text.h"

#include <algorithm>
#include <cmath>

#include "runner/text.h"

namespace runner {

namespace {

constexpr std::size_t longest_name = 40;
// A name is shortened below 40 columns so that its time still shows, but
// not below this: a shorter stub would say nothing of which case it is.
constexpr std::size_t shortest_cut_name = 10;

// The code point of a well-formed UTF-8 sequence of two to four bytes.
char32_t code_point_of(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    char32_t point = byte(0) & (0x7F >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (byte(i) & 0x3F);
    return point;
}

// Code points that a terminal puts in no cell of their own: the combining
// diacritical marks, the zero-width space, joiners and marks, the word
// joiner and the invisible operators, and the byte order mark.
bool zero_width(char32_t point) {
    return (point >= 0x0300 && point <= 0x036F) || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x2060 && point <= 0x2064) || point == 0xFEFF;
}

// The columns of the code point whose UTF-8 sequence is `sequence`.
std::size_t columns_of(std::string_view sequence) {
    if (sequence.size() < 2) return 1;
    const char32_t point = code_point_of(sequence);
    if (zero_width(point)) return 0;
    return point >= 0x1100 ? 2 : 1;
}

// The longest prefix of printable `text` that fits in `columns`.
std::string cut_to(std::string_view text, std::size_t columns) {
    std::size_t used = 0, i = 0;
    while (i < text.size()) {
        const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text, i), 1);
        const std::size_t width = columns_of(text.substr(i, length));
        if (used + width > columns) break;
        used += width;
        i += length;
    }
    return std::string(text.substr(0, i));
}

// A name as the terminal can show it on one line, in at most `columns`.
std::string printable_name(std::string_view name, std::size_t columns) {
    std::string text = decode_utf8_lossy(name);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (display_columns(text) <= columns) return text;
    return cut_to(text, columns - 3) + "...";
}

}  // namespace

std::string short_duration(std::chrono::steady_clock::duration duration) {
    using namespace std::chrono;
    const double seconds = duration_cast<std::chrono::duration<double>>(std::max(duration, steady_clock::duration::zero())).count();
    if (seconds < 10) return fixed_decimal(std::max(0.0, std::floor(seconds * 10) / 10), 1) + "s";
    const auto whole = static_cast<long long>(seconds);
    auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (whole < 60) return std::to_string(whole) + "s";
    if (whole < 3600) return std::to_string(whole / 60) + "m" + two(whole % 60) + "s";
    return std::to_string(whole / 3600) + "h" + two(whole / 60 % 60) + "m";
}

std::size_t display_columns(std::string_view text) {
    std::size_t columns = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // A control sequence: parameters, then one final byte from '@' to '~'.
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            ++i;
            continue;
        }
        const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text, i), 1);
        columns += columns_of(text.substr(i, length));
        i += length;
    }
    return columns;
}

bool plain_with_colour(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) continue;
        if (c != 0x1b || i + 1 >= text.size() || text[i + 1] != '[') return false;
        for (i += 2; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';'); ++i) {
        }
        if (i >= text.size() || text[i] != 'm') return false;
    }
    return true;
}

std::string status_text(const StatusSnapshot& snapshot, std::size_t columns) {
    std::string text = std::to_string(snapshot.done) + "/" + std::to_string(snapshot.total) + " done, " +
                       std::to_string(snapshot.failed) + " failed, " + short_duration(snapshot.elapsed);
    std::vector<StatusSnapshot::Running> running = snapshot.in_flight;
    std::stable_sort(running.begin(), running.end(),
                     [](const auto& a, const auto& b) { return a.running_for > b.running_for; });
    for (std::size_t i = 0; i < running.size(); ++i) {
        text += i == 0 ? "; running: " : ", ";
        const std::string time = " " + short_duration(running[i].running_for);
        // A long name gives way to its time: "a_long_case_na... 2.3s" tells
        // more than a whole name whose time is cut off.
        const std::size_t used = display_columns(text) + time.size();
        std::size_t name_columns = longest_name;
        if (columns > used && columns - used < name_columns && columns - used >= shortest_cut_name)
            name_columns = columns - used;
        text += printable_name(running[i].name, name_columns) + time;
        // Past the width nothing more shows.
        if (display_columns(text) > columns) break;
    }
    return cut_to(text, columns);
}

}  // namespace runner
