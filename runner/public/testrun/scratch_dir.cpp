#include "testrun/scratch_dir.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "testrun/check.h"
#include "runner/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace runner {

namespace {

constexpr int max_attempts = 65536;
constexpr int removal_attempts = 3;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_name(std::string_view prefix, std::size_t random_chars) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name(prefix);
    for (std::size_t i = 0; i < random_chars; ++i) name += alphabet[pick(generator)];
    return name;
}

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(platform::utf8_of(path)); }

// Removes the directory with its contents, retrying a few times (a program
// that a case launched may still be closing files in it); on failure says so
// on standard error, naming the path.
void remove_tree(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        ec.clear();
        std::filesystem::remove_all(path, ec);
        if (!ec || ec == std::errc::no_such_file_or_directory) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
    try {
        const bool system_error = ec.category() == std::generic_category() || ec.category() == std::system_category();
        platform::write_all(platform::stderr_fd, "warning: could not remove the temporary directory " + path_text(path) +
                                                     ": " + (system_error ? platform::os_error_text(ec.value()) : ec.message()) +
                                                     "\n");
    } catch (...) {
    }
}

}  // namespace

ScratchDir::ScratchDir(SourceLocation where) {
    auto made = create_in(temporary_root(), "testrun-", 10);
    if (auto* failure = std::get_if<Failure>(&made)) {
        fail(failure->error == EEXIST
                 ? "cannot create a scratch directory in " + path_text(failure->path) + ": every name tried was taken"
                 : "cannot create the scratch directory " + path_text(failure->path) + ": " +
                       platform::os_error_text(failure->error),
             where);
    }
    *this = std::move(std::get<ScratchDir>(made));
}

ScratchDir::ScratchDir(std::filesystem::path path)
    : path_(std::move(path)), cleanup_([path = path_] { remove_tree(path); }) {}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::move(other.path_)), cleanup_(std::move(other.cleanup_)) {
    other.path_.clear();
}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        cleanup_ = std::move(other.cleanup_);
        other.path_.clear();
    }
    return *this;
}

ScratchDir::~ScratchDir() { remove(); }

std::variant<ScratchDir, ScratchDir::Failure> ScratchDir::create_in(const std::filesystem::path& parent,
                                                                    std::string_view prefix, std::size_t random_chars) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::filesystem::path candidate = parent / random_name(prefix, random_chars);
        int error = platform::make_private_directory(candidate);
        if (error == 0) return ScratchDir(candidate);
        if (error != EEXIST) return Failure{candidate, error};
    }
    return Failure{parent, EEXIST};
}

std::filesystem::path ScratchDir::temporary_root() {
    std::filesystem::path root = platform::temp_directory();
    if (root.is_relative()) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(root, ec);
        if (!ec) root = absolute;
    }
    // Windows names it with a separator at its end, and so may TMPDIR; the
    // directories made inside have it as their parent without one.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    return root;
}

void ScratchDir::remove() noexcept {
    if (path_.empty()) return;
    cleanup_.release();
    remove_tree(path_);
    path_.clear();
}

}  // namespace runner
