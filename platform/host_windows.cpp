/*
 * Gets the host name through the usual two-call Win32 pattern, and local time from the C runtime's
 * reentrant conversion.
 */
#include <windows.h>

#include <vector>

#include "platform/host.h"
#include "platform/text.h"

namespace platform {

std::string host_name() {
    DWORD size = 0;
    // The first call only tells the size, terminator included.
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::vector<wchar_t> name(size);
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
    // On success `size` no longer counts the terminator: for "box" it goes from 4 to 3.
    return to_utf8(std::wstring_view(name.data(), size));
}

std::tm local_time(std::time_t when) noexcept {
    std::tm broken_down{};
    if (::localtime_s(&broken_down, &when) != 0) return std::tm{};
    return broken_down;
}

}  // namespace platform
