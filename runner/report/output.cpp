#include "runner/report/output.h"

#include <cerrno>

namespace runner {

namespace {

constexpr std::size_t flush_threshold = 64 * 1024;

}  // namespace

void Output::write(std::string_view text) {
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
    if (int error = put(text)) throw OutputError(os_error_text(error));
}

void Output::flush() {
    if (pending_.empty()) return;
    std::string text;
    text.swap(pending_);
    if (fd_ < 0) throw OutputError(os_error_text(EBADF));
    if (int error = put(text)) throw OutputError(os_error_text(error));
}

void Output::write_colored(std::string_view text, Color color) {
    if (!color_ || color == Color::none) return write(text);
    const char* code = color == Color::green ? "32" : color == Color::red ? "31" : color == Color::yellow ? "33" : "36";
    write("\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m");
}

}  // namespace runner
