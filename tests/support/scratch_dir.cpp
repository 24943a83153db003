/*
 * Wraps the runner's scratch directory, fixing the name prefix and the number of random characters
 * and turning its failures into IoError.
 */
#include "tests/support/scratch_dir.h"

#include <cerrno>

namespace support {

std::variant<ScratchDir, IoError> ScratchDir::create() { return create_in(runner::ScratchDir::temporary_root()); }

std::variant<ScratchDir, IoError> ScratchDir::create_in(const std::filesystem::path& parent) {
    auto made = runner::ScratchDir::create_in(parent, ".tmp", 6);
    if (auto* failure = std::get_if<runner::ScratchDir::Failure>(&made)) {
        // A name still taken when creation gave up gets a wording of its own; other error numbers
        // go through io_error.
        if (failure->error == EEXIST) return IoError{failure->path, "too many temporary files exist"};
        return io_error(failure->path, failure->error);
    }
    return ScratchDir(std::move(std::get<runner::ScratchDir>(made)));
}

}  // namespace support
