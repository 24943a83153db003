// A small model of a terminal, for the tests of what a run leaves on the
// screen: it takes the bytes a program wrote to a terminal and keeps the
// text that stands in its cells. It knows what the runner writes: printable
// UTF-8 (one column per code point), carriage return, line feed, backspace,
// tab, and the control sequences ESC [ n A/B/C/D (cursor up, down, forward,
// back), G (column), K (erase in line), J (erase in display), m (colour)
// and the private modes ESC [ ? n h / l (a cursor hidden or shown), which
// leave no text. Lines wrap at the right margin as terminals do.
// The screen has no bottom: it grows as lines are added, and nothing
// scrolls away.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class TerminalScreen {
public:
    explicit TerminalScreen(std::size_t columns) : columns_(columns) {}

    void feed(std::string_view bytes);

    // Each line of the screen down to the cursor's row, or to the last row
    // below it that holds text: rows that the right
    // margin wrapped are one line again, cells never written or erased read
    // as spaces, and spaces at a line's end are dropped. A text that ends
    // with a newline gives an empty last line, as splitting it does.
    std::vector<std::string> lines() const;

    // The control sequences met that the model does not know ("ESC [ 5 n"),
    // which a test should treat as a fault.
    const std::vector<std::string>& unknown_sequences() const { return unknown_; }

private:
    struct Row {
        std::vector<std::string> cells;  // one code point each; "" never written
        bool continued = false;          // wrapped from the row above
    };

    Row& row(std::size_t index);
    void put(std::string_view code_point);
    void control_sequence(std::string_view parameters, char final);

    std::size_t columns_;
    std::vector<Row> rows_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool wrap_pending_ = false;  // the last column was written: the next character wraps
    std::vector<std::string> unknown_;
};

// `text` cut into lines at every newline, as TerminalScreen::lines gives
// them for a program that wrote `text` on a fresh screen.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace support
