// How a Windows program receives its arguments and environment: one command
// line that the C runtime splits again, and one block of "NAME=VALUE" texts.
// A hand-off on Windows launches its target with them (there is no exec).
// Pure text work, built and tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::windows {

// The argument as the C runtime's splitting gives it back: quoted when it
// is empty or holds a space, a tab or a quote; backslashes are doubled only
// before a quote (and before the closing quote).
std::wstring quote_argument(std::wstring_view argument);

// The program followed by every argument, each quoted as needed, separated
// by single spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

// The environment block: `inherited` ("NAME=VALUE" each) with `overrides`
// replacing variables of the same name (names compare without regard to
// case, as Windows does), sorted by name without regard to case, each entry
// ended by a NUL and the block by one more.
std::wstring environment_block(const std::vector<std::wstring>& inherited,
                               const std::vector<std::pair<std::wstring, std::wstring>>& overrides);

}  // namespace platform::windows
