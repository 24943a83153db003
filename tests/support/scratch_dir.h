// A temporary directory owned by one case, removed with its contents when
// the handle is released (also when a failed check unwinds the case).
#pragma once

#include <filesystem>
#include <variant>

#include "tests/support/io_error.h"

namespace support {

class ScratchDir {
public:
    // Creates ".tmp" + 6 random letters or digits directly inside the
    // system's temporary directory (TMPDIR respected, made absolute).
    // Creation is exclusive; a taken name is redrawn, up to 65,536 attempts.
    static std::variant<ScratchDir, IoError> create();
    // The same inside `parent`.
    static std::variant<ScratchDir, IoError> create_in(const std::filesystem::path& parent);

    ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace support
