/*
 * Provides descriptor output on Windows by joining C runtime descriptors to Win32 handles. Paths
 * arrive as UTF-8 and are widened with to_utf16, whose exceptions are caught here and become
 * ENOMEM. Where a file is opened with CreateFileW, errno_of turns the system's error into an errno
 * value and descriptor_of wraps the handle, so callers see the same kind of descriptor and error
 * number whichever way a file was opened.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/file.h"
#include "platform/text.h"

namespace platform {

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        // _write returns an int, so a piece is held to 1 GiB, which an int can express; a text of
        // 2.5 GiB goes out in three pieces or more.
        unsigned piece = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
        int n = ::_write(fd, text.data(), piece);
        if (n < 0) return errno;
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void write_standard_stream(int fd, std::string_view text) noexcept {
    // Going to the handle directly passes by the C runtime's newline translation. Any `fd` other
    // than 2 means standard output.
    HANDLE handle = ::GetStdHandle(fd == stderr_fd ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

int open_for_writing(const std::string& path, int& error) noexcept {
    int fd = -1;
    try {
        fd = ::_wopen(to_utf16(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    } catch (...) {
        // The conversion threw before anything was opened, so `fd` is still -1 and the shared exit
        // below reports this value.
        errno = ENOMEM;
    }
    error = fd < 0 ? errno : 0;
    return fd;
}

namespace {

// Anything not listed becomes EIO. The EEXIST cases matter most, since create_unique_file tries
// another name only on that value.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return EIO;
    }
}

// Hands the handle over to the descriptor, so that closing the descriptor closes both. On failure
// the handle is closed here, and the caller has nothing left to release.
int descriptor_of(HANDLE file, int& error) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = errno;
        ::CloseHandle(file);
    }
    return fd;
}

}  // namespace

int create_unique_file(const std::string& directory, std::string& path, int& error) noexcept {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    try {
        std::random_device entropy;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".testrun-";
            for (int i = 0; i < 8; ++i) name += alphabet[pick(entropy)];
            path = directory + "\\" + name;
            // CREATE_NEW fails on any existing name, links included.
            HANDLE file = ::CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                error = 0;
                return descriptor_of(file, error);
            }
            error = errno_of(::GetLastError());
            if (error != EEXIST) return -1;
        }
    } catch (...) {
        error = ENOMEM;
    }
    return -1;
}

int open_existing_for_writing(const std::string& path, int& error) noexcept {
    try {
        HANDLE file = ::CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = errno_of(::GetLastError());
            return -1;
        }
        error = 0;
        return descriptor_of(file, error);
    } catch (...) {
        error = ENOMEM;
        return -1;
    }
}

int replace_file(const std::string& from, const std::string& to) noexcept {
    try {
        if (::MoveFileExW(to_utf16(from).c_str(), to_utf16(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
        return errno_of(::GetLastError());
    } catch (...) {
        return ENOMEM;
    }
}

void close_fd(int fd) noexcept { ::_close(fd); }

std::optional<FileIdentity> identity_of(int fd) noexcept {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // What gives no file information, such as a pipe, is told apart by its handle value, under an
    // all-ones device number that no 32-bit volume serial can equal.
    if (!::GetFileInformationByHandle(handle, &info))
        return FileIdentity{~std::uint64_t{0}, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))};
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool is_terminal(int fd) noexcept {
    if (!::_isatty(fd)) return false;
    // Colour needs the console to understand escape sequences.
    HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
    // A console that lacks the mode gets it switched on here, and it stays on; if it refuses, the
    // descriptor counts as no terminal.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int terminal_columns(int fd) noexcept {
    HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info)) return 0;
    // Both edges are inside the window, so columns 0 to 119 make 120. The visible window is
    // measured, not the buffer behind it.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

unsigned occupy_closed_standard_descriptors() noexcept {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) continue;
        closed |= 1u << fd;
        int taken = ::_open("NUL", _O_RDWR | _O_BINARY);
        // If the runtime hands out another number, the null device is copied onto `fd` and the
        // extra descriptor closed.
        if (taken >= 0 && taken != fd) {
            ::_dup2(taken, fd);
            ::_close(taken);
        }
    }
    // Reports are bytes: no newline translation on the standard streams.
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    return closed;
}

}  // namespace platform
