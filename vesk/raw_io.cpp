/*
 * Forwards console and file calls to the platform layer, so callers need not handle its
 * descriptors or status codes.
 */
#include "vesk/raw_io.h"

#include "platform/file.h"
#include "platform/fs.h"

namespace vesk {

void out(std::string_view text) { platform::write_standard_stream(platform::stdout_fd, text); }
void err(std::string_view text) { platform::write_standard_stream(platform::stderr_fd, text); }

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    return platform::read_file(path, max_bytes);
}

// The platform call reports success as 0, which becomes true here.
bool write_file(const std::filesystem::path& path, std::string_view text) { return platform::write_file(path, text) == 0; }

}  // namespace vesk
