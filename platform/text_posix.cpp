/*
 * Passes path bytes through unchanged in both directions, without checking their encoding.
 */
#include "platform/text.h"

namespace platform {

std::string utf8_of(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

}  // namespace platform
