/*
 * Runs short /bin/sh scripts through support::run and checks the exit code, output and timeout
 * flag that come back, then checks the life of a temporary directory. A run yields a variant: a
 * CommandResult once the program has started, even if it fails or is killed, or an IoError if it
 * could not be launched. The scratch directory's creation returns the same kind of either-or
 * value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "runner/text.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::Command;
using support::CommandResult;

// For scripts whose shell must start: a launch error makes std::get throw std::bad_variant_access,
// which fails the calling test.
CommandResult sh(const std::string& script) {
    auto result = support::run(Command("/bin/sh").arg("-c").arg(script));
    return std::get<CommandResult>(result);
}

TEST(Run, SilentProgram) {
    CommandResult r = sh("exit 3");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, "");
}

TEST(Run, BothStreamsBeyondPipeCapacityArriveWhole) {
    // 1 MiB on each stream, interleaved: a runner that read one stream to its
    // end first would deadlock here.
    CommandResult r = sh("i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; "
                         "i=$((i+1)); done");
    // 16 rounds of 65536 bytes give 1048576 on each stream, which is 1 << 20.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_bytes.size(), 1u << 20);
    EXPECT_EQ(r.stderr_bytes.size(), 1u << 20);
}

TEST(Run, LoneInvalidByteDecodesToReplacement) {
    // Octal 377 is the byte 0xFF, which no UTF-8 sequence contains; the expected three bytes
    // encode U+FFFD.
    CommandResult r = sh("printf '\\377' >&2");
    EXPECT_EQ(runner::decode_utf8_lossy(r.stderr_bytes), "\xEF\xBF\xBD");
}

TEST(Run, StandardInputEndsAtOnce) {
    // cat reads standard input to its end, so the echo is reached only if that end comes without
    // anyone typing.
    CommandResult r = sh("cat; echo done");
    EXPECT_EQ(r.stdout_bytes, "done\n");
}

TEST(Run, EnvironmentOverridesReplaceAndInheritedVariablesPass) {
    // PATH is inherited from the test process; HOME is replaced.
    auto result = support::run(Command("/bin/sh")
                                   .arg("-c")
                                   .arg("echo \"$HOME|$PATH|$EXTRA\"")
                                   .env("HOME", "/first")
                                   .env("HOME", "/isolated")
                                   .env("EXTRA", "x"));
    // HOME is set twice, and the later value wins.
    EXPECT_EQ(std::get<CommandResult>(result).stdout_bytes, "/isolated|" + std::string(std::getenv("PATH")) + "|x\n");
}

// $$ is the shell's own process id, and SIGTERM is 15, hence -15.
TEST(Run, DeathBySignalIsNegative) { EXPECT_EQ(sh("kill -TERM $$").exit_code, -15); }

TEST(Run, MissingProgramIsALaunchError) {
    auto result = support::run(Command("/nonexistent/vesk"));
    ASSERT_TRUE(std::holds_alternative<support::IoError>(result));
    EXPECT_EQ(support::debug_string(std::get<support::IoError>(result)),
              "IoError { path: \"/nonexistent/vesk\", message: \"No such file or directory (os error 2)\" }");
}

// The deadline of the runner's own tests: a program that ends in time is
// run as without one; one that does not is ended with its process group,
// and what it wrote is kept.
TEST(Run, WithADeadline) {
    using namespace std::chrono_literals;
    auto in_time = std::get<CommandResult>(support::run(Command("/bin/sh").arg("-c").arg("echo done; exit 4"), 10s));
    EXPECT_FALSE(in_time.timed_out);
    EXPECT_EQ(in_time.exit_code, 4);
    EXPECT_EQ(in_time.stdout_bytes, "done\n");

    const auto started = std::chrono::steady_clock::now();
    // The background sleep holds the output too: it must end with the group.
    auto late = std::get<CommandResult>(
        support::run(Command("/bin/sh").arg("-c").arg("echo before; echo error >&2; sleep 60 & exec sleep 60"), 200ms));
    EXPECT_TRUE(late.timed_out);
    // SIGKILL is 9. The exec puts sleep in the shell's place, so the signal ends the direct child
    // itself.
    EXPECT_EQ(late.exit_code, -9);
    EXPECT_EQ(late.stdout_bytes, "before\n");
    EXPECT_EQ(late.stderr_bytes, "error\n");
    // Far above the 200 ms limit to allow for a slow machine, yet well below the 60 s that waiting
    // for either sleep would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(ScratchDir, NameLocationAndRemoval) {
    std::filesystem::path path;
    {
        auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
        // Copied out, since the path is checked again after dir is destroyed.
        path = dir.path();
        std::string name = path.filename().string();
        // Four characters of ".tmp" and six letters or digits; the search below starts at index 4
        // to skip the dot.
        EXPECT_EQ(name.size(), 10u);
        EXPECT_TRUE(name.starts_with(".tmp"));
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 4),
                  std::string::npos);
        EXPECT_EQ(path.parent_path(), std::filesystem::temp_directory_path());
        // Leaves the directory non-empty, so its removal has to be recursive.
        std::filesystem::create_directories(path / "a" / "b");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ScratchDir, CreationErrorNamesThePath) {
    auto result = support::ScratchDir::create_in("/nonexistent-parent");
    ASSERT_TRUE(std::holds_alternative<support::IoError>(result));
    EXPECT_TRUE(std::get<support::IoError>(result).path.string().starts_with("/nonexistent-parent/.tmp"));
}

}  // namespace
