/*
 * Holds a finished case's bytes behind a shared pointer and builds a shortened excerpt as a new
 * object, leaving the original whole.
 */
#include "runner/captured_output.h"

#include <algorithm>

namespace runner {

CapturedOutput::CapturedOutput(std::string bytes) {
    // Empty output leaves the pointer null, which view() reads as empty text.
    if (!bytes.empty()) bytes_ = std::make_shared<const std::string>(std::move(bytes));
}

CapturedOutput CapturedOutput::head(std::size_t max_lines, std::size_t max_bytes) const {
    const std::string_view all = view();
    std::size_t end = 0;
    // Each turn moves end past one newline: "a\nb\nc" with max_lines 2 stops at 4.
    for (std::size_t lines = 0; lines < max_lines && end < all.size(); ++lines) {
        const std::size_t newline = all.find('\n', end);
        end = newline == std::string_view::npos ? all.size() : newline + 1;
    }
    end = std::min(end, max_bytes);
    if (end >= all.size()) return *this;

    const std::string_view kept = all.substr(0, end);
    const std::string_view cut = all.substr(end);
    // cut is not empty here, so back() is valid; an unterminated last line counts too, making
    // "b\nc" 2 lines.
    const std::size_t cut_lines = static_cast<std::size_t>(std::count(cut.begin(), cut.end(), '\n')) +
                                  (cut.back() == '\n' ? 0 : 1);
    std::string excerpt(kept);
    if (!excerpt.empty() && excerpt.back() != '\n') excerpt += '\n';
    excerpt += "[" + std::to_string(cut.size()) + " more bytes (" + std::to_string(cut_lines) + " lines) of this try's output not kept]\n";
    return CapturedOutput(std::move(excerpt));
}

}  // namespace runner
