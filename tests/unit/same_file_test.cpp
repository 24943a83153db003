/*
 * Asks handoff::is_same_file about real files in a scratch directory, first through a table of
 * path pairs and then from eight threads at once. Before each test the fixture makes two files
 * with equal content, so an answer based on content would fail. The expected answers follow
 * canonical paths, and two equal paths count as the same even when nothing exists there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "handoff/same_file.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class SameFile : public ::testing::Test {
protected:
    void SetUp() override {
        // dir_ must be filled first, because file() and other() build on it. std::get throws if
        // create() returned its other alternative, which fails the test at this point.
        dir_.emplace(std::get<support::ScratchDir>(support::ScratchDir::create()));
        // The unnamed stream closes at the end of the statement, so the content is written before
        // a test looks at the file.
        std::ofstream(file()) << "same content";
        std::ofstream(other()) << "same content";
    }
    fs::path file() const { return dir_->path() / "file"; }
    fs::path other() const { return dir_->path() / "other"; }
    std::optional<support::ScratchDir> dir_;
};

TEST_F(SameFile, FileSystemCases) {
    fs::create_symlink(file(), dir_->path() / "link");
    // Both names share one inode, so a comparison by device and inode would answer true where the
    // table expects false.
    fs::create_hard_link(file(), dir_->path() / "hard");
    fs::create_directory(dir_->path() / "sub");
    // This path names the file only while the working directory stays the same.
    const fs::path relative = fs::relative(file(), fs::current_path());
    struct {
        const char* why;
        fs::path a, b;
        bool same;
    } cases[] = {
        {"a file and itself", file(), file(), true},
        {"absolute and relative", file(), relative, true},
        {"a symbolic link and its target", dir_->path() / "link", file(), true},
        {"through a dot-dot", dir_->path() / "sub" / ".." / "file", file(), true},
        {"a hard link has its own canonical path", dir_->path() / "hard", file(), false},
        {"same content, different files", file(), other(), false},
        {"one path missing", file(), dir_->path() / "missing", false},
        {"both missing, different", dir_->path() / "m1", dir_->path() / "m2", false},
        {"missing but equal", dir_->path() / "m1", dir_->path() / "m1", true},
        {"a directory", dir_->path() / "sub", dir_->path() / "sub" / ".", true},
        {"a directory and a file", dir_->path() / "sub", file(), false},
        // The system would see only the part before the NUL, which exists.
        {"an embedded NUL", fs::path(file().string() + std::string(1, '\0') + "x"), file(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(handoff::is_same_file(c.a, c.b), c.same) << c.why;
}

TEST_F(SameFile, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The extra dot makes the two strings differ, so comparing the text alone would
                // not give true.
                if (!handoff::is_same_file(file(), dir_->path() / "." / "file")) ++wrong;
                if (handoff::is_same_file(file(), other())) ++wrong;
            }
        });
    }
    // The threads hold references to wrong and to the fixture, so they must end before the count
    // is read and the test returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
