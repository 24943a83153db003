// A temporary directory for one case, removed with its contents when the
// case ends (when the handle goes out of scope, also when a failed check or
// an exception unwinds the case) and by the run's clean-ups when the run
// ends early (an interrupt, an exit or a crash in a case):
//
//     TESTRUN_CASE(writes_its_state) {
//         runner::ScratchDir dir;
//         save_state(dir.path() / "state.json");
//         CHECK(std::filesystem::exists(dir.path() / "state.json"));
//     }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <variant>

#include "testrun/cleanup.h"
#include "testrun/source_location.h"

namespace runner {

class ScratchDir {
public:
    // A new directory "testrun-" followed by ten letters or digits, directly
    // inside the system's temporary directory (temporary_root), accessible
    // to its owner only (mode 0700 on POSIX; on Windows the access rules of
    // the user's temporary directory). When it cannot be made, the calling
    // case fails at `where`, with a message that names the path and the
    // system's error.
    explicit ScratchDir(SourceLocation where = SourceLocation::current());

    // Why a directory could not be made: the path concerned and the system's
    // error number (EEXIST when every name tried was taken).
    struct Failure {
        std::filesystem::path path;
        int error = 0;
    };

    // A new directory `prefix` followed by `random_chars` letters or digits
    // inside `parent`, accessible to its owner only; created exclusively, a
    // taken name is drawn again, up to 65,536 times. Fails no case.
    static std::variant<ScratchDir, Failure> create_in(const std::filesystem::path& parent, std::string_view prefix,
                                                       std::size_t random_chars);

    // The system's temporary directory (POSIX: TMPDIR, TMP, TEMP, TEMPDIR,
    // else /tmp; Windows: the user's), made absolute.
    static std::filesystem::path temporary_root();

    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Removes the directory with its contents; retries a few times, then
    // says on standard error that it could not, naming the path.
    ~ScratchDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path path);
    void remove() noexcept;

    std::filesystem::path path_;
    Cleanup cleanup_;
};

}  // namespace runner
