/*
 * Offers descriptor-based file operations on top of the Windows C runtime. Writing and opening
 * report failure as an errno value, 0 meaning success, which os_error_text can turn into a
 * message.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runner/platform/file.h"
#include "runner/platform/utf16.h"

namespace runner::platform {

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        // _write returns its count as an int, so a piece is capped at 1 GiB to keep that count
        // positive. Short writes are fine: the loop goes on with what is left.
        unsigned piece = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
        int n = ::_write(fd, text.data(), piece);
        if (n < 0) return errno;
        // Nothing written and no error would repeat this loop for ever, so it counts as an I/O
        // error.
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int open_for_writing(const std::string& path, int& error) noexcept {
    int fd = -1;
    try {
        fd = ::_wopen(to_utf16(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    } catch (...) {
        // An exception leaving a noexcept function would end the process; here it becomes an error
        // code, with fd still -1.
        errno = ENOMEM;
    }
    error = fd < 0 ? errno : 0;
    return fd;
}

void close_fd(int fd) noexcept { ::_close(fd); }

bool is_terminal(int fd) noexcept {
    if (!::_isatty(fd)) return false;
    // Colour needs the console to understand escape sequences.
    HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

unsigned occupy_closed_standard_descriptors() noexcept {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) continue;
        // One bit per descriptor: with 0 and 2 closed, the result is 1 | 4 = 5.
        closed |= 1u << fd;
        // Holds the number with the null device; otherwise a file opened later could be given 1 or
        // 2 and receive output meant for the standard streams.
        int taken = ::_open("NUL", _O_RDWR | _O_BINARY);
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

}  // namespace runner::platform
