/*
 * Ties a marker file's life to an object: the constructor creates it, and the destructor removes
 * it if `path_` was set.
 */
#include "runner/premature_exit.h"

#include <cstdio>

#include "platform/file.h"
#include "runner/errors.h"
#include "runner/settings.h"

namespace runner {

PrematureExitMarker::PrematureExitMarker(const std::optional<std::string>& path) {
    if (!path) return;
    int error = 0;
    int fd = platform::open_for_writing(*path, error);
    if (fd < 0) {
        throw RunStop("error: cannot create the premature-exit file " + *path + " (" +
                      std::string(setting::convention::premature_exit_file) + "): " + platform::os_error_text(error));
    }
    // Only the file's existence matters, so no descriptor stays open.
    platform::close_fd(fd);
    path_ = path;
}

PrematureExitMarker::~PrematureExitMarker() {
    // The result is dropped: a file already gone is no error here.
    if (path_) std::remove(path_->c_str());
}

}  // namespace runner
