/*
 * Forwards output and file access to the sys functions; out writes to stream 1, standard output,
 * and err to stream 2, standard error.
 */
#include "vesk/io.h"

#include "vesk/system.h"

namespace vesk {

void out(std::string_view text) { sys::write_stream(1, text); }
void err(std::string_view text) { sys::write_stream(2, text); }

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    return sys::read_file(path, max_bytes);
}

bool write_file(const std::filesystem::path& path, std::string_view text) { return sys::write_file(path, text); }

}  // namespace vesk
