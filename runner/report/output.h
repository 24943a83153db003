// Report output. The pieces of one report event are gathered and written
// together when the event ends (flush), so that every event's text reaches
// its descriptor at once, in one write, unless it is large (a case's whole
// output), which is written from where it lies; a failed write throws
// OutputError instead of being lost.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace runner {

using platform::os_error_text;
using platform::write_all;

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Color { none, green, red, yellow, cyan };

// Another writer of the same terminal (the live status line): the report's
// text reaches the descriptor through it, so that the two never write at
// once and it makes room for the report first.
class TerminalShare {
public:
    virtual ~TerminalShare() = default;
    // Writes all of `text` to `fd`; returns 0 or the error number.
    virtual int write_report(int fd, std::string_view text) = 0;
};

class Output {
public:
    // Does not take ownership of `fd`; -1 stands for a closed descriptor.
    Output(int fd, bool color) : fd_(fd), color_(color) {}

    // Adds `text` to the event's text; written by flush, or once much has
    // gathered (then what came before it first, and a large `text` without
    // a copy). Throws OutputError when the descriptor refuses.
    void write(std::string_view text);
    // `text` in `color` (when colour is on), as a single piece.
    void write_colored(std::string_view text, Color color);
    // Writes what was gathered. Throws OutputError when the descriptor refuses.
    void flush();
    bool color() const { return color_; }
    int fd() const { return fd_; }
    // From now on the text goes to the descriptor through `share` (null:
    // straight), which must stay until this is called again.
    void share_terminal(TerminalShare* share) { share_ = share; }

    // From now on, each write first checks that the descriptor still leads
    // to the file that it leads to now, and throws OutputError instead of
    // writing when code under test closed it (and the number was taken
    // again by a file of its own). For files the run opened itself.
    void keep_to_the_current_file();
    // False once the descriptor no longer leads to the file that
    // keep_to_the_current_file found: it is not this output's to close then.
    bool at_its_file() const;

private:
    int put(std::string_view text) { return share_ ? share_->write_report(fd_, text) : write_all(fd_, text); }
    void check_the_file() const;

    int fd_;
    bool color_;
    std::string pending_;
    TerminalShare* share_ = nullptr;
    std::optional<platform::FileIdentity> file_;
};

}  // namespace runner
