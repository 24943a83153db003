// The terminal model the status-line tests read screens with: it must show
// what a terminal shows, or those tests prove nothing.
#include <gtest/gtest.h>

#include "tests/support/terminal_screen.h"

namespace {

using support::TerminalScreen;
using Lines = std::vector<std::string>;

Lines shown(std::string_view bytes, std::size_t columns = 20) {
    TerminalScreen screen(columns);
    screen.feed(bytes);
    EXPECT_EQ(screen.unknown_sequences(), Lines{});
    return screen.lines();
}

TEST(TerminalScreen, ShowsWhatATerminalShows) {
    struct {
        const char* what;
        const char* bytes;
        Lines lines;
        std::size_t columns = 20;
    } cases[] = {
        {"lines", "one\r\ntwo\r\n", {"one", "two", ""}},
        {"a line feed alone keeps the column", "ab\ncd", {"ab", "  cd"}},
        {"carriage return overwrites", "abcdef\rXY", {"XYcdef"}},
        {"erase to the line's end", "abcdef\r\x1b[Kxy", {"xy"}},
        {"erase the line's start", "abcdef\x1b[3D\x1b[1K", {"    ef"}},
        {"erase the whole line", "abcdef\x1b[2K", {""}},
        {"erase below", "one\r\ntwo\r\nthree\x1b[2A\x1b[J", {"one"}},
        {"erase below keeps what stands before the cursor", "one\r\ntwo\x1b[A\r\x1b[2C\x1b[J", {"on"}},
        {"up, back to the start, forward", "line\r\nstatus\x1b[A\rab\x1b[2Cc", {"abnec", "status"}},
        {"colour leaves no text", "\x1b[32mok\x1b[0m", {"ok"}},
        {"nor does a hidden cursor", "\x1b[?25lok\x1b[?25h", {"ok"}},
        {"column", "abcdef\x1b[3GX", {"abXdef"}},
        {"a code point is one column", "\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
        {"tab", "a\tb", {"a       b"}},
        {"a full row wraps only at the next character", "12345\r\n", {"12345", ""}, 5},
        {"wrapped rows are one line", "1234567", {"1234567"}, 5},
        {"a carriage return cancels the wrap", "12345\rX", {"X2345"}, 5},
        {"erasing a wrapped line's last row leaves its first", "1234567\r\x1b[K", {"12345"}, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.bytes, c.columns), c.lines) << c.what;
}

TEST(TerminalScreen, NamesSequencesItDoesNotKnow) {
    TerminalScreen screen(10);
    screen.feed("a\x1b[6nb\x1b" "7c\x1b[4h");
    EXPECT_EQ(screen.unknown_sequences(), (Lines{"ESC [ 6 n", "ESC 7", "ESC [ 4 h"}));
}

TEST(TerminalScreen, SplitLinesMatchesAScreenOfPlainText) {
    const std::string text = "\nrunning 2 tests\ntest a ... ok\n\n";
    std::string on_terminal;
    for (char c : text) on_terminal += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(shown(on_terminal, 80), support::split_lines(text));
}

}  // namespace
