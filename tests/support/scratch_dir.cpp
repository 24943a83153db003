/*
 * Creates randomly named private directories and removes them through the handle that owns them.
 * Creation settles on a parent, then draws names until one is free. A handle keeps its path twice:
 * in path_, for its destructor and move assignment, and inside the clean-up's callback. Both ways
 * of removal end in the same retrying function, and an empty path_ marks a handle that owns
 * nothing.
 */
#include "tests/support/scratch_dir.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/files.h"

namespace support {

namespace {

constexpr int max_attempts = 65536;
constexpr int removal_attempts = 3;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_name() {
    // Each thread has its own generator, seeded once, so drawing names needs no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // Both bounds are inclusive, hence the - 1: 62 characters give indexes 0 to 61, and six draws
    // about 57 billion names.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
    return name;
}

}  // namespace

// The callback captures its own copy of the path, so it does not depend on the handle's address
// and survives a move. It copies path_, which must therefore stay declared before cleanup_.
ScratchDir::ScratchDir(std::filesystem::path path)
    : path_(std::move(path)), cleanup_([path = path_] { detail::remove_tree(path); }) {}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::move(other.path_)), cleanup_(std::move(other.cleanup_)) {
    // A moved-from path has an unspecified value; clearing it keeps the old handle's destructor
    // from removing the directory.
    other.path_.clear();
}

std::variant<ScratchDir, IoError> ScratchDir::create() {
    std::filesystem::path parent = platform::temp_directory();
    std::error_code ec;
    if (parent.is_relative()) {
        auto absolute = std::filesystem::absolute(parent, ec);
        // If this fails, the relative path is used as it is.
        if (!ec) parent = absolute;
    }
    return create_in(parent);
}

std::variant<ScratchDir, IoError> ScratchDir::create_in(const std::filesystem::path& parent) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::filesystem::path candidate = parent / random_name();
        int error = platform::make_private_directory(candidate);
        if (error == 0) return ScratchDir(candidate);
        // Only a taken name is worth another draw; other errors end the search at once.
        if (error != EEXIST) return io_error(candidate, error);
    }
    return IoError{parent, "too many temporary files exist"};
}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        // The directory held so far must go before path_ is overwritten, or its path would be
        // lost.
        remove();
        path_ = std::move(other.path_);
        cleanup_ = std::move(other.cleanup_);
        other.path_.clear();
    }
    return *this;
}

ScratchDir::~ScratchDir() { remove(); }

void ScratchDir::remove() noexcept {
    if (path_.empty()) return;
    cleanup_.release();
    detail::remove_tree(path_);
    // Makes a further call return at the check above.
    path_.clear();
}

namespace detail {

void remove_tree(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        ec.clear();
        std::filesystem::remove_all(path, ec);
        // A directory that is already gone counts as removed.
        if (!ec || ec == std::errc::no_such_file_or_directory) return;
        // The waits double: 10, 20, then 40 ms, the last one before the warning.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
    // Building the message can throw, and an exception leaving this noexcept function would end
    // the process.
    try {
        platform::write_all(platform::stderr_fd, "warning: could not remove the temporary directory " +
                                                           lossy_text(path) + ": " + io_error(path, ec).message + "\n");
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace support
