// UTF-8 and UTF-16 at the Windows boundary: the runner keeps text as UTF-8;
// Windows calls take and give UTF-16. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace runner::platform {

std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace runner::platform
