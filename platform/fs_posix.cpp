/*
 * Carries out the file-system steps with plain POSIX calls and returns errno values, or nullopt
 * from read_file. Reads and writes go through descriptors opened close-on-exec, with write_all
 * from file.h doing the complete writes. copy_file also holds the spawn lock from before it opens
 * anything until it returns.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/spawn_lock.h"

namespace platform {

namespace {

// Closes on every path; close is never retried.
struct Descriptor {
    // Negative when open failed; the destructor then has nothing to close.
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int write_file(const std::filesystem::path& file, std::string_view bytes) noexcept {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = write_all(fd, bytes);
    // Some file systems report a failed write only at close. An earlier write error takes
    // precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) {
    Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so the text never outgrows the limit by more than one buffer.
        // With a limit of 10, a file of 10 bytes is returned and one of 11 is refused.
        if (text.size() > max_bytes) return std::nullopt;
    }
}

CopyError copy_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    // A child forked while the copy is open for writing would hold that descriptor until its own
    // exec, and running the copy meanwhile could fail with ETXTBSY.
    std::unique_lock no_launches(spawn_lock());
    Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return {errno, true};
    struct stat info;
    if (::fstat(in.fd, &info) != 0) return {errno, true};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755
    // becomes 0755. The umask may still reduce this, which the fchmod below makes good.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) return {errno, false};
    int error = 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(out);
            return {errno, true};
        }
        if (n == 0) break;
        if ((error = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))))) break;
    }
    if (!error && ::fchmod(out, info.st_mode & 07777) != 0) error = errno;  // an existing file keeps no old mode
    if (::close(out) != 0 && !error) error = errno;
    return {error, false};
}

bool path_exists(const std::filesystem::path& path) noexcept {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool is_executable_file(const std::filesystem::path& path) noexcept {
    struct stat info;
    // Directories must be ruled out, since X_OK on them means permission to search.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path temp_directory() {
    // The variables the C++ library consults, in its order.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "/tmp";
}

int make_private_directory(const std::filesystem::path& path) noexcept {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    // The mode is 0700 whatever the umask took away.
    if (::chmod(path.c_str(), 0700) != 0) {
        // Saved first, because rmdir may overwrite errno.
        int error = errno;
        ::rmdir(path.c_str());
        return error;
    }
    return 0;
}

}  // namespace platform
