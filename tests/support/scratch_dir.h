// A temporary directory owned by one case, removed with its contents when
// the handle is released (also when a failed check unwinds the case, and by
// the runner's clean-up when the run is interrupted).
#pragma once

#include <filesystem>
#include <variant>

#include "runner/cleanup.h"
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

    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path path);
    void remove() noexcept;

    std::filesystem::path path_;
    runner::Cleanup cleanup_;
};

namespace detail {

// Removes the directory with its contents, retrying a few times; on
// failure says so on standard error, naming the path.
void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace detail

}  // namespace support
