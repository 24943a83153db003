// The status line's text: what it says, in what order, and that it never
// takes more columns than it is given.
#include <gtest/gtest.h>

#include "runner/report/status_text.h"

namespace {

using namespace runner;
using std::chrono::milliseconds;

StatusSnapshot snapshot(std::vector<StatusSnapshot::Running> in_flight) {
    return StatusSnapshot{37, 200, 2, milliseconds(4150), std::move(in_flight)};
}

TEST(StatusText, LongestRunningFirstCutToTheWidth) {
    const StatusSnapshot s = snapshot({{"quick", milliseconds(400)}, {"parses_all", milliseconds(2310)},
                                       {"middle", milliseconds(900)}});
    struct {
        std::size_t columns;
        const char* text;
    } cases[] = {
        {200, "37/200 done, 2 failed, 4.1s; running: parses_all 2.3s, middle 0.9s, quick 0.4s"},
        {60, "37/200 done, 2 failed, 4.1s; running: parses_all 2.3s, middl"},
        {38, "37/200 done, 2 failed, 4.1s; running: "},
        {10, "37/200 don"},
        {0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(s, c.columns), c.text) << c.columns;
        EXPECT_LE(display_columns(status_text(s, c.columns)), c.columns);
    }
    EXPECT_EQ(status_text(snapshot({}), 80), "37/200 done, 2 failed, 4.1s");
}

// On an 80-column terminal a long name gives way to its time, rather than
// the time being cut to a digit that reads like a count; where too little
// room is left for a useful part of the name, the line is cut as it comes.
TEST(StatusText, ALongNameGivesWayToItsTime) {
    const std::string header = "37/200 done, 2 failed, 4.1s; running: ";
    const std::string long_n(50, 'n'), long_m(50, 'm');
    const StatusSnapshot s = snapshot({{long_n, milliseconds(2310)}, {"quick", milliseconds(400)}});
    EXPECT_EQ(status_text(s, 80), header + std::string(34, 'n') + "... 2.3s");
    EXPECT_EQ(status_text(s, 200), header + std::string(37, 'n') + "... 2.3s, quick 0.4s");
    EXPECT_EQ(status_text(s, 53), header + std::string(7, 'n') + "... 2.3s");
    EXPECT_EQ(status_text(s, 52), header + std::string(14, 'n'));
    // A name that fits whole is never shortened, and a later one gives way too.
    const StatusSnapshot two = snapshot({{"parses_all", milliseconds(2310)}, {long_m, milliseconds(400)}});
    EXPECT_EQ(status_text(two, 80), header + "parses_all 2.3s, " + std::string(17, 'm') + "... 0.4s");
}

// Names are bytes: each shows on one line, and a long one does not hide
// the others.
TEST(StatusText, NamesArePrintableAndShort) {
    const std::string long_name(60, 'n');
    const std::string text = status_text(snapshot({{"a\nb\x1b[31m\xFF", milliseconds(2000)}, {long_name, milliseconds(1000)}}), 200);
    EXPECT_EQ(text, "37/200 done, 2 failed, 4.1s; running: a?b?[31m\xEF\xBF\xBD 2.0s, " + std::string(37, 'n') + "... 1.0s");
    // Wide characters take two columns, and are never cut in half.
    const std::string wide = status_text(snapshot({{"\xE6\xBC\xA2\xE5\xAD\x97", milliseconds(100)}}), 41);
    EXPECT_EQ(wide, "37/200 done, 2 failed, 4.1s; running: \xE6\xBC\xA2");
    EXPECT_EQ(display_columns(wide), 40u);
}

TEST(StatusText, Durations) {
    using std::chrono::seconds;
    EXPECT_EQ(short_duration(milliseconds(0)), "0.0s");
    EXPECT_EQ(short_duration(milliseconds(99)), "0.0s");
    EXPECT_EQ(short_duration(milliseconds(9999)), "9.9s");
    EXPECT_EQ(short_duration(seconds(10)), "10s");
    EXPECT_EQ(short_duration(seconds(59)), "59s");
    EXPECT_EQ(short_duration(seconds(65)), "1m05s");
    EXPECT_EQ(short_duration(seconds(70)), "1m10s");
    EXPECT_EQ(short_duration(seconds(3599)), "59m59s");
    EXPECT_EQ(short_duration(seconds(3600 * 2 + 7 * 60 + 30)), "2h07m");
    EXPECT_EQ(short_duration(-seconds(3)), "0.0s");
}

TEST(StatusText, DisplayColumns) {
    EXPECT_EQ(display_columns("test a ... "), 11u);
    EXPECT_EQ(display_columns("\x1b[32m.\x1b[0m\x1b[32m.\x1b[0m"), 2u);  // colour takes no column
    EXPECT_EQ(display_columns("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(display_columns("\xE1\x84\x80\xE1\x83\xBF"), 3u);  // U+1100 is wide, U+10FF is not
    EXPECT_EQ(display_columns("\xF0\x9F\x98\x80"), 2u);
    EXPECT_EQ(display_columns("\xFF\xFE"), 2u);
    // Zero-width code points take no cell; their neighbours at either end
    // of each range take one.
    const struct {
        const char* text;
        std::size_t columns;
    } zero_width[] = {
        {"e\xCC\x81", 1},          // e and U+0301, a combining acute accent
        {"\xCB\xBF\xCD\xAF\xCD\xB0", 2},  // U+02FF, U+036F (none), U+0370
        {"a\xE2\x80\x8B" "b", 2},   // U+200B, the zero-width space
        {"\xE2\x80\x8A\xE2\x80\x8F\xE2\x80\x90", 4},  // U+200A and U+2010 (two, as all from U+1100), U+200F (none)
        {"\xE2\x81\xA0\xE2\x81\xA4", 0},  // U+2060, U+2064
        {"\xEF\xBB\xBF" "x", 1},    // a byte order mark
    };
    for (const auto& row : zero_width) EXPECT_EQ(display_columns(row.text), row.columns) << row.text;
}

// The open report line the cursor goes back to by its column must be
// plain: anything else (another control sequence, one cut short, a byte
// beyond ASCII) is written again instead.
TEST(StatusText, PlainWithColour) {
    EXPECT_TRUE(plain_with_colour(""));
    EXPECT_TRUE(plain_with_colour("test a ... "));
    EXPECT_TRUE(plain_with_colour("\x1b[32m.\x1b[0m\x1b[1;31m.\x1b[m"));
    for (const char* not_plain : {"\x1b[2J", "\x1b[31", "\x1b[", "\x1b", "\x1b]0;t\x07", "a\tb", "\xC3\xA9", "\x7f", "\x1b[3;1x"})
        EXPECT_FALSE(plain_with_colour(not_plain)) << not_plain;
}

}  // namespace
