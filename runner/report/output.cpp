/*
 * Gathers text in a buffer and sends it to a descriptor in one piece, at flush or when the buffer
 * would grow too large. Both ways out first refuse a closed descriptor, then one that leads to
 * another file, and turn a failed write into an OutputError.
 */
#include "runner/report/output.h"

#include <cerrno>

namespace runner {

namespace {

constexpr std::size_t flush_threshold = 64 * 1024;

}  // namespace

void Output::write(std::string_view text) {
    // With 60 KiB gathered, a 10 KiB piece flushes the 60 and starts the buffer anew; a 70 KiB
    // piece goes straight out after them.
    if (pending_.size() + text.size() < flush_threshold) {
        pending_ += text;
        return;
    }
    // A large piece (a case's whole output) is written from where it lies,
    // after what was gathered before it, and never copied.
    flush();
    if (text.size() < flush_threshold) {
        pending_ += text;
        return;
    }
    if (fd_ < 0) throw OutputError(os_error_text(EBADF));
    check_the_file();
    if (int error = put(text)) throw OutputError(os_error_text(error));
}

void Output::flush() {
    if (pending_.empty()) return;
    std::string text;
    // The buffer is emptied before anything can throw, so a later flush does not send refused text
    // again.
    text.swap(pending_);
    if (fd_ < 0) throw OutputError(os_error_text(EBADF));
    check_the_file();
    if (int error = put(text)) throw OutputError(os_error_text(error));
}

void Output::keep_to_the_current_file() { file_ = platform::identity_of(fd_); }

// A closed descriptor has no identity, which compares unequal to the stored one, so it gives false
// too.
bool Output::at_its_file() const { return !file_ || platform::identity_of(fd_) == file_; }

void Output::check_the_file() const {
    if (!file_) return;
    const std::optional<platform::FileIdentity> now = platform::identity_of(fd_);
    if (!now) throw OutputError("the file's descriptor was closed during the run");
    if (*now != *file_) throw OutputError("the file's descriptor was closed during the run, and now leads elsewhere");
}

void Output::write_colored(std::string_view text, Color color) {
    if (!color_ || color == Color::none) return write(text);
    const char* code = color == Color::green ? "32" : color == Color::red ? "31" : color == Color::yellow ? "33" : "36";
    write("\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m");
}

}  // namespace runner
