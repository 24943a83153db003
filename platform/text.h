// Text at the system boundary: the programs keep text as UTF-8. Windows
// calls take and give UTF-16, and a path made from a plain string there is
// read in the ANSI code page; POSIX paths are bytes, taken as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The path as UTF-8 text (on POSIX its bytes as they are), and the path
// that UTF-8 text names.
std::string utf8_of(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

// Windows only.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace platform
