#include <windows.h>

#include <vector>

#include "handoff/canonical_path.h"
#include "handoff/path_compare.h"

namespace handoff::detail {

namespace {

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

// Path equality works on bytes; the wide native text is compared as its
// UTF-8 form.
bool native_paths_equal(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b) {
    if (a == b) return true;
    auto narrow = [](const std::wstring& w) {
        auto u8 = std::filesystem::path(w).u8string();
        return std::string(u8.begin(), u8.end());
    };
    return paths_equal(narrow(a), narrow(b), PathStyle::windows);
}

bool is_valid_native_path(const std::filesystem::path::string_type& path) {
    return path.find(L'\0') == std::wstring::npos;
}

std::optional<std::filesystem::path::string_type> canonical_path(const std::filesystem::path& path) noexcept {
    try {
        // No access rights, shared with every other opener, and directories
        // allowed: the query must not stand in the way of other users.
        HandleCloser file{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            DWORD length = GetFinalPathNameByHandleW(file.handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0) return std::nullopt;
            if (length < buffer.size()) return std::wstring(buffer.data(), length);
            buffer.resize(length);
        }
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace handoff::detail
