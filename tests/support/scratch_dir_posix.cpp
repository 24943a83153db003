#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/scratch_dir.h"

namespace support::detail {

std::filesystem::path temp_directory() {
    // The variables the C++ library consults, in its order.
    std::filesystem::path dir = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* value = std::getenv(name); value && *value) {
            dir = value;
            break;
        }
    }
    return dir;
}

int make_private_directory(const std::filesystem::path& path) noexcept {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    // The mode is 0700 whatever the umask took away.
    if (::chmod(path.c_str(), 0700) != 0) {
        int error = errno;
        ::rmdir(path.c_str());
        return error;
    }
    return 0;
}

}  // namespace support::detail
