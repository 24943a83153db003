/*
 * Replays terminal output into a grid of cells and reads the grid back as lines of text. Feeding
 * splits the bytes into control sequences, single control characters and UTF-8 code points, which
 * move the cursor, erase cells or fill them. Rows come into being when they are first touched. A
 * row reached by wrapping is marked, so that reading back can join it to the row above. Sequences
 * the model cannot interpret are collected instead of changing the grid.
 */
#include "tests/support/terminal_screen.h"

#include <algorithm>

namespace support {

namespace {

// The length of the UTF-8 sequence that `lead` opens; 1 for a byte that
// opens none, which then stands as one cell.
std::size_t sequence_length(unsigned char lead) {
    // The ranges leave out 0xC0 and 0xC1, which open no valid sequence, and continuation bytes, so
    // those count as one byte each.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// Falls back when anything but digits is present, so "?25" or "1;2" gives the fallback, while "12"
// gives 12.
std::size_t number_or(std::string_view parameters, std::size_t fallback) {
    if (parameters.empty()) return fallback;
    std::size_t value = 0;
    for (char c : parameters) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

}  // namespace

// Creates the row and those above it on demand, with all columns present. The reference lasts only
// until a later call makes the list of rows grow.
TerminalScreen::Row& TerminalScreen::row(std::size_t index) {
    if (rows_.size() <= index) rows_.resize(index + 1);
    Row& r = rows_[index];
    if (r.cells.size() < columns_) r.cells.resize(columns_);
    return r;
}

// Filling the last column leaves the cursor there and only notes that a wrap is due. With 3
// columns, "abc" stays on one row with the cursor on column 2; a following "d" moves to column 0
// of the next row, which is marked as continued. The width must be at least 1, or there is no cell
// to write.
void TerminalScreen::put(std::string_view code_point) {
    if (wrap_pending_) {
        ++row_;
        column_ = 0;
        row(row_).continued = true;
        wrap_pending_ = false;
    }
    row(row_).cells[column_] = std::string(code_point);
    if (column_ + 1 < columns_) ++column_;
    else wrap_pending_ = true;
}

void TerminalScreen::control_sequence(std::string_view parameters, char final) {
    const std::size_t n = number_or(parameters, 1);
    // Any control sequence cancels a wrap that is due, even one that only sets a colour.
    wrap_pending_ = false;
    switch (final) {
    // The distance is compared first because the positions are unsigned: moving up 5 from row 2
    // stops at row 0 instead of wrapping round.
    case 'A': row_ = n > row_ ? 0 : row_ - n; break;
    case 'B': row_ += n; break;
    case 'C': column_ = std::min(column_ + n, columns_ - 1); break;
    case 'D': column_ = n > column_ ? 0 : column_ - n; break;
    // Columns count from 1 in the sequence and from 0 here, so ESC [ 5 G sets column 4.
    case 'G': column_ = std::min(std::max<std::size_t>(n, 1) - 1, columns_ - 1); break;
    case 'K': {
        Row& r = row(row_);
        // Erasing defaults to 0, not to the 1 that `n` uses. With the cursor on column 2 of 10,
        // mode 0 clears 2 to 9, mode 1 clears 0 to 2, and other modes clear the whole row.
        const std::size_t mode = number_or(parameters, 0);
        const std::size_t from = mode == 0 ? column_ : 0;
        const std::size_t to = mode == 1 ? column_ + 1 : columns_;
        for (std::size_t c = from; c < to; ++c) r.cells[c].clear();
        break;
    }
    case 'J': {
        if (number_or(parameters, 0) != 0) {
            unknown_.push_back("ESC [ " + std::string(parameters) + " J");
            break;
        }
        // Erasing to the end of the display is the rest of the cursor's row, then the rows below
        // it.
        control_sequence("", 'K');
        if (rows_.size() > row_ + 1) rows_.resize(row_ + 1);
        break;
    }
    case 'm': break;
    case 'h':
    case 'l':
        // Modes (the cursor shown or hidden, ESC [ ? 25 l) leave no text.
        if (!parameters.starts_with('?')) unknown_.push_back("ESC [ " + std::string(parameters) + " " + std::string(1, final));
        break;
    default: unknown_.push_back("ESC [ " + std::string(parameters) + " " + std::string(1, final));
    }
}

void TerminalScreen::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
                // The unfinished sequence is not kept for the next call, so a sequence must arrive
                // whole within one call.
                if (end >= bytes.size()) return;  // cut short: nothing more to show
                control_sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else {
                unknown_.push_back("ESC " + std::string(bytes.substr(i + 1, 1)));
                i += 2;
            }
            continue;
        }
        switch (c) {
        case '\r': column_ = 0; wrap_pending_ = false; break;
        // Moves down without going back to column 0; a carriage return has to do that. Touching
        // the row makes it exist even if nothing is written on it.
        case '\n': ++row_; row(row_); wrap_pending_ = false; break;
        case '\b': if (column_ > 0) --column_; wrap_pending_ = false; break;
        // Tab stops stand at every 8th column: from column 3 to 8, and on 20 columns from 17 to
        // 19, the last one.
        case '\t': column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1); break;
        default:
            if (c < 0x20 || c == 0x7F) break;  // other controls leave no text
            // A code point cut off at the end of the input is shown with the bytes that are there.
            const std::size_t length = std::min(sequence_length(c), bytes.size() - i);
            put(bytes.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
}

std::vector<std::string> TerminalScreen::lines() const {
    // Down to the cursor's row, and further while rows below it hold text.
    std::size_t last = row_;
    for (std::size_t index = row_ + 1; index < rows_.size(); ++index)
        if (std::any_of(rows_[index].cells.begin(), rows_[index].cells.end(), [](const std::string& c) { return !c.empty(); }))
            last = index;
    std::vector<std::string> out;
    for (std::size_t index = 0; index <= last; ++index) {
        std::string text;
        if (index < rows_.size())
            for (const std::string& cell : rows_[index].cells) text += cell.empty() ? " " : cell;
        // A continued row is joined to the line before it with its full width, blanks included, so
        // trimming must wait until all rows are joined.
        if (index < rows_.size() && rows_[index].continued && !out.empty()) out.back() += text;
        else out.push_back(text);
    }
    // For a line of spaces only, find_last_not_of gives npos; adding 1 makes it 0, and the whole
    // line is erased.
    for (std::string& line : out) line.erase(line.find_last_not_of(' ') + 1);
    return out;
}

std::vector<std::string> split_lines(std::string_view text) {
    // Starts with one line, so an empty text gives one empty line and "a\n" gives "a" and "".
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n') out.emplace_back();
        else out.back() += c;
    }
    for (std::string& line : out) line.erase(line.find_last_not_of(' ') + 1);
    return out;
}

}  // namespace support
