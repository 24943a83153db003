// A temporary directory owned by one case, removed with its contents when
// the handle is released (also when a failed check unwinds the case, and by
// the runner's clean-up when the run is interrupted): the runner's scratch
// directory, with the name and the errors the integration cases expect.
#pragma once

#include <filesystem>
#include <variant>

#include "runner/scratch_dir.h"
#include "tests/support/io_error.h"

namespace support {

class ScratchDir {
public:
    // Creates ".tmp" + 6 random letters or digits directly inside the
    // system's temporary directory (TMPDIR respected, made absolute),
    // accessible to its owner only. Creation is exclusive; a taken name is
    // redrawn, up to 65,536 attempts. An error names the path it concerns.
    static std::variant<ScratchDir, IoError> create();
    // The same inside `parent`.
    static std::variant<ScratchDir, IoError> create_in(const std::filesystem::path& parent);

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    explicit ScratchDir(runner::ScratchDir dir) : dir_(std::move(dir)) {}

    runner::ScratchDir dir_;
};

}  // namespace support
