// Cases that swap std::cout's buffer: the case reads what it printed, and
// the output of every other case still reaches the console or its capture,
// also after the swapped-in buffer is gone (a runner that kept writing
// there wrote into freed memory, and the process died at its exit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/reading.h"

namespace {

using support::Command;
using support::CommandResult;
using support::contains;

struct StreamRun {
    std::vector<std::string> args;
    std::string printed;  // what the report shows of the case that prints after the swap; empty: nothing
};

TEST(Streams, ASwappedCoutBufferIsTheCasesOwnAndLeavesNothingBehind) {
    const std::vector<StreamRun> runs = {
        {{"--test-threads", "2", "swap_"}, ""},
        {{"--test-threads", "2", "--no-capture", "swap_"}, "printed after the swap\n"},
        {{"--test-threads", "2", "--show-output", "swap_"}, "printed after the swap\n"},
        {{"--test-threads", "1", "--no-capture", "leaves_"}, "printed after the buffer was left\n"},
        {{"--test-threads", "1", "--show-output", "leaves_"}, "printed after the buffer was left\n"},
    };
    for (const StreamRun& run : runs) {
        Command command(STREAMS_SUITE);
        for (const std::string& arg : run.args) command.arg(arg);
        command.env("TESTRUN_TIMEOUT", "30");
        CommandResult r = std::get<CommandResult>(support::run(command));
        const std::string shown = run.args[1] + " " + run.args[2];
        EXPECT_EQ(r.exit_code, 0) << shown << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok.")) << shown << "\n" << r.stdout_bytes;
        if (!run.printed.empty()) EXPECT_TRUE(contains(r.stdout_bytes, run.printed)) << shown << "\n" << r.stdout_bytes;
        EXPECT_FALSE(contains(r.stdout_bytes, "into its own buffer")) << shown << "\n" << r.stdout_bytes;
    }
}

// A case that turns the streams' synchronisation with C's off, which makes
// the library replace their buffers, while another case runs: the other
// case's later output is still captured as its own, or reaches the console
// without capture, not lost in the library's buffer or in the one the
// library destroyed.
TEST(Streams, OutputBesideACaseThatUnsyncsIsKept) {
    const std::vector<StreamRun> runs = {
        {{"--show-output"},
         "---- unsync_a_turns_off_stdio_sync stdout ----\nwritten after unsyncing\n\n"
         "---- unsync_b_prints_beside_it stdout ----\nprinted beside the unsynced case\n"},
        {{"--no-capture"}, "printed beside the unsynced case\n"},
    };
    for (const StreamRun& run : runs) {
        Command command(STREAMS_SUITE);
        command.arg("--test-threads").arg("2").arg(run.args[0]).arg("unsync_").env("TESTRUN_TIMEOUT", "30");
        CommandResult r = std::get<CommandResult>(support::run(command));
        EXPECT_EQ(r.exit_code, 0) << run.args[0] << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 3 passed;")) << run.args[0] << "\n" << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, run.printed)) << run.args[0] << "\n" << r.stdout_bytes;
    }
}

}  // namespace
