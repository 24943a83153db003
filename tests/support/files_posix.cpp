/*
 * Writes, copies and probes files through POSIX descriptors, turning errno values into IoError.
 * Descriptors are opened close-on-exec, and copy_file also holds the spawn lock from before its
 * first open until it returns.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "runner/output.h"
#include "tests/support/files.h"
#include "tests/support/spawn_lock.h"

namespace support {

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return io_error(file, errno);
    int error = runner::write_all(fd, bytes);
    // Closing can report a write error that was delayed until then; an earlier error takes
    // precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error) return io_error(file, error);
    return {};
}

std::variant<std::filesystem::path, IoError> copy_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    // The copy is an executable: no program may start while it is open for
    // writing (see spawn_lock.h).
    std::unique_lock no_launches(spawn_lock());
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return io_error(from, errno);
    struct stat info;
    if (::fstat(in, &info) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(in);
        return io_error(from, error);
    }
    // Opened only after the source could be opened and examined, so a missing source does not
    // truncate an existing destination. The mask drops the file-type bits: 0100755 becomes 0755.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return io_error(to, error);
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and leaves error at 0, so an empty source gives an empty
        // copy.
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        if ((error = runner::write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))))) break;
    }
    // The mode given to open is narrowed by the umask and ignored for an existing file, so it is
    // set again here: under umask 077, 0755 would otherwise end up as 0700.
    if (!error && ::fchmod(out, info.st_mode & 07777) != 0) error = errno;  // an existing file keeps no old mode
    if (::close(out) != 0 && !error) error = errno;
    ::close(in);
    if (error) return io_error(to, error);
    return to;
}

bool exists(const std::filesystem::path& path) {
    struct stat info;
    // Any failure of stat counts as absent, so a dangling link does not exist here.
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace support
