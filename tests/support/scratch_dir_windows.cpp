#include <windows.h>

#include <cerrno>

#include "tests/support/scratch_dir.h"

namespace support::detail {

std::filesystem::path temp_directory() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp\\");
    return std::filesystem::path(std::wstring(buffer, length));
}

int make_private_directory(const std::filesystem::path& path) noexcept {
    // The user's temporary directory is the user's own; its access rules
    // pass on to what is created inside.
    if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
    switch (::GetLastError()) {
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return EIO;
    }
}

}  // namespace support::detail
