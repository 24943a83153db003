/*
 * Carries out the file-system steps with the C runtime's wide streams for whole files and Win32
 * calls for the rest. Win32 errors pass through errno_of, so callers get errno values as on POSIX.
 * copy_file holds the spawn lock for the whole copy.
 */
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/fs.h"
#include "platform/spawn_lock.h"

namespace platform {

namespace {

// Codes without an entry are reported as EIO.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return EIO;
    }
}

}  // namespace

int write_file(const std::filesystem::path& file, std::string_view bytes) noexcept {
    std::FILE* out = ::_wfopen(file.c_str(), L"wbN");  // N: not inherited by launched programs
    if (!out) return errno;
    std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
    int error = written == bytes.size() ? 0 : errno;
    // fclose flushes what is still buffered, so a full disk may show only here.
    if (std::fclose(out) != 0 && error == 0) error = errno;
    return error;
}

std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) {
    std::FILE* in = ::_wfopen(file.c_str(), L"rbN");
    if (!in) return std::nullopt;
    std::string text;
    char buffer[16384];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, n);
        // Leaves the loop rather than returning, so that the stream is still closed below.
        if (text.size() > max_bytes) break;
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    bool ok = !std::ferror(in) && text.size() <= max_bytes;
    std::fclose(in);
    if (!ok) return std::nullopt;
    return text;
}

CopyError copy_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    std::unique_lock no_launches(spawn_lock());
    if (::CopyFileW(from.c_str(), to.c_str(), FALSE)) return {};
    // Fetched at once, since the exists() call below may change the thread's last error.
    DWORD error = ::GetLastError();
    std::error_code ec;
    return {errno_of(error), !std::filesystem::exists(from, ec)};
}

bool path_exists(const std::filesystem::path& path) noexcept {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_executable_file(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    // Windows has no execute permission bit to test like POSIX, so being a regular file is enough.
    return std::filesystem::is_regular_file(path, ec);
}

std::filesystem::path temp_directory() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    // On success the length leaves out the terminator, so with MAX_PATH at 260 the buffer of 262
    // holds at most 261 characters. A larger value is the size needed, and the buffer is then not
    // usable.
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp\\");
    return std::filesystem::path(std::wstring(buffer, length));
}

int make_private_directory(const std::filesystem::path& path) noexcept {
    // The user's temporary directory is the user's own; its access rules
    // pass on to what is created inside.
    if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
    return errno_of(::GetLastError());
}

}  // namespace platform
