// The runner's scratch directory: where it is made, who may enter it, and
// that it is gone when its case ends and when the run ends early.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "runner/cleanup.h"
#include "runner/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using runner::ScratchDir;

TEST(RunnerScratchDir, PrivateUniqueAndRemovedWithItsContents) {
    fs::path first_path, second_path;
    {
        ScratchDir first, second;
        first_path = first.path();
        second_path = second.path();
        EXPECT_NE(first_path, second_path);
        for (const fs::path& path : {first_path, second_path}) {
            const std::string name = path.filename().string();
            EXPECT_TRUE(name.starts_with("testrun-")) << name;
            EXPECT_EQ(name.size(), 18u) << name;
            EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 8),
                      std::string::npos)
                << name;
            EXPECT_EQ(path.parent_path(), ScratchDir::temporary_root());
            EXPECT_TRUE(path.is_absolute());
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        fs::create_directories(first_path / "a" / "b");
        std::ofstream(first_path / "a" / "b" / "file") << "contents";
    }
    EXPECT_FALSE(fs::exists(first_path));
    EXPECT_FALSE(fs::exists(second_path));
}

TEST(RunnerScratchDir, MovedHandleOwnsTheDirectory) {
    fs::path path;
    {
        ScratchDir moved_to = [&] {
            ScratchDir made;
            path = made.path();
            return made;
        }();
        ScratchDir assigned;
        const fs::path replaced = assigned.path();
        assigned = std::move(moved_to);
        // The directory it held before goes at once; the moved one stays.
        EXPECT_FALSE(fs::exists(replaced));
        EXPECT_EQ(assigned.path(), path);
        EXPECT_TRUE(fs::is_directory(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

// A run that ends early removes what a case still holds; the case's own
// removal later finds nothing to do.
TEST(RunnerScratchDir, RemovedByTheEarlyEndingsCleanups) {
    ScratchDir held;
    std::ofstream(held.path() / "file") << "contents";
    runner::run_registered_cleanups();
    EXPECT_FALSE(fs::exists(held.path()));
}

TEST(RunnerScratchDir, CreationFailureNamesThePathAndTheError) {
    const fs::path missing = ScratchDir::temporary_root() / "testrun-no-such-parent" / "deeper";
    auto made = ScratchDir::create_in(missing, "x-", 3);
    ASSERT_TRUE(std::holds_alternative<ScratchDir::Failure>(made));
    const auto& failure = std::get<ScratchDir::Failure>(made);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.path.parent_path(), missing);
    EXPECT_TRUE(failure.path.filename().string().starts_with("x-")) << failure.path;
    EXPECT_EQ(failure.path.filename().string().size(), 5u) << failure.path;
}

}  // namespace
