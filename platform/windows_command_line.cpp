/*
 * Builds the command line and environment block that a Windows process is launched with. Both are
 * plain string work: arguments are quoted one by one and joined, while environment entries are
 * filtered by upper-cased name, extended with the overrides and sorted.
 */
#include "platform/windows_command_line.h"

#include <algorithm>
#include <cwctype>

namespace platform::windows {

namespace {

std::wstring upper(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    return out;
}

std::wstring_view name_of(std::wstring_view entry) {
    // A leading '=' belongs to the name (the per-drive "=C:=C:\dir" entries).
    auto equals = entry.find(L'=', 1);
    // "=C:=C:\dir" gives "=C:"; an entry without a later '=' is taken whole.
    return entry.substr(0, equals);
}

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);
    std::wstring out = L"\"";
    // Length of the current run of backslashes, held back until the next character shows whether
    // they need doubling.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash, the third
        // escapes the quote.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
    std::wstring line = quote_argument(program);
    for (const std::wstring& argument : arguments) line += L" " + quote_argument(argument);
    return line;
}

std::wstring environment_block(const std::vector<std::wstring>& inherited,
                               const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
    std::vector<std::wstring> entries;
    for (const std::wstring& entry : inherited) {
        const std::wstring name = upper(name_of(entry));
        // An override of "Path" drops an inherited "PATH=..." entry, and the new entry carries the
        // override's spelling.
        bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) { return upper(o.first) == name; });
        if (!replaced) entries.push_back(entry);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + L"=" + value);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) { return upper(name_of(a)) < upper(name_of(b)); });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

}  // namespace platform::windows
