/*
 * Checks that runner::acknowledge_sharding creates the requested file, leaves no descriptor open
 * and reports a failure as a RunStop that names the path. Leaks show up as a difference between
 * two counts of the process's open descriptors, read from /proc.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "runner/errors.h"
#include "runner/select.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The count includes the descriptor that the iterator itself holds while reading. Both sides of a
// comparison include it, so it cancels out.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The runner creates the file and keeps nothing open, also when the
// descriptor it gets is 0 (a run started with standard input closed).
TEST(ShardStatusFile, IsCreatedAndLeftClosed) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const std::size_t before = open_descriptors();
    runner::acknowledge_sharding((dir.path() / "status").string());
    EXPECT_TRUE(fs::exists(dir.path() / "status"));
    EXPECT_EQ(open_descriptors(), before);

    // An open takes the lowest free number, so closing 0 makes the next file get it. The duplicate
    // restores standard input and is then closed itself, or the last count would be one too high.
    int saved_stdin = ::dup(STDIN_FILENO);
    ::close(STDIN_FILENO);
    // A throw is caught here, so standard input is restored even when the call fails.
    EXPECT_NO_THROW(runner::acknowledge_sharding((dir.path() / "with_stdin_closed").string()));
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    EXPECT_TRUE(fs::exists(dir.path() / "with_stdin_closed"));
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ShardStatusFile, ThatCannotBeCreatedIsNamed) {
    try {
        runner::acknowledge_sharding("/nonexistent/status");
        ADD_FAILURE() << "no error";
    } catch (const runner::RunStop& e) {
        EXPECT_EQ(std::string(e.what()),
                  "error: cannot create the shard status file /nonexistent/status (TEST_SHARD_STATUS_FILE): No such file "
                  "or directory (os error 2)");
    }
    // No path and an empty path both mean that there is nothing to create, which is not an error.
    EXPECT_NO_THROW(runner::acknowledge_sharding(std::nullopt));
    EXPECT_NO_THROW(runner::acknowledge_sharding(std::string()));
}

}  // namespace
