#include "tests/support/scratch_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <random>

namespace support {

namespace {

constexpr int max_attempts = 65536;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_name() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
    return name;
}

}  // namespace

std::variant<ScratchDir, IoError> ScratchDir::create() {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
    if (ec) return io_error("", ec);
    if (parent.is_relative()) parent = std::filesystem::absolute(parent, ec);
    if (ec) return io_error(parent, ec);
    return create_in(parent);
}

std::variant<ScratchDir, IoError> ScratchDir::create_in(const std::filesystem::path& parent) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::filesystem::path candidate = parent / random_name();
        if (::mkdir(candidate.c_str(), 0777) == 0) return ScratchDir(candidate);
        if (errno != EEXIST) return io_error(candidate, errno);
    }
    return IoError{parent, "too many temporary files exist"};
}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

ScratchDir::~ScratchDir() { remove(); }

void ScratchDir::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;  // removal errors are not reported
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace support
