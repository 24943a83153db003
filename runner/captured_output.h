// A case's captured output once the case has ended: immutable and shared,
// so that its record, the run's tallies and every report that keeps it
// until the run ends hold one copy between them, however large it is.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace runner {

class CapturedOutput {
public:
    CapturedOutput() = default;
    explicit CapturedOutput(std::string bytes);

    std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
    bool empty() const { return view().empty(); }
    std::size_t size() const { return view().size(); }

    // The output itself when it has at most `max_lines` lines and
    // `max_bytes` bytes; otherwise its beginning up to the first limit it
    // reaches, then a line that says how much was cut.
    CapturedOutput head(std::size_t max_lines, std::size_t max_bytes) const;

private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace runner
