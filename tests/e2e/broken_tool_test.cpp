// The integration cases against broken tools: each must fail where and how
// its report says, and leave no temporary directory behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::Command;
using support::CommandResult;

// What one suite process left behind: its output and exit code, and whether its private temporary
// directory was empty afterwards.
struct CaseRun {
    CommandResult result;
    bool temporary_dir_left_empty;
};

// Runs one case of a suite build with its own temporary directory.
CaseRun run_case(const char* suite, const char* case_name) {
    // A fresh directory for each run, so anything found in it afterwards came from this case.
    // std::get throws if the directory could not be created, which fails the test rather than
    // checking nothing.
    auto tmp = std::get<support::ScratchDir>(support::ScratchDir::create());
    Command command(suite);
    command.env("TMPDIR", tmp.path().string()).env("TESTRUN_BACKTRACE", "0");
    command.arg("--exact").arg(case_name);
    auto result = std::get<CommandResult>(support::run(command));
    // The directory is inspected after the process has ended and while `tmp` is still in scope.
    return {result, std::filesystem::is_empty(tmp.path())};
}

// One expected failure. `location` is file:line:column and is compared literally, so an entry must
// follow when the reported position moves. `message` is matched from its start and may stop early,
// as the last entry does before the random part of a path.
struct Expectation {
    const char* suite;
    const char* case_name;
    const char* location;
    const char* message;
};

TEST(BrokenTool, CasesFailAtTheirChecks) {
    const Expectation cases[] = {
        {SILENT_TOOL_SUITE, "trampoline_forwards_to_new_binary", "tests/handoff_integration.cpp:291:5",
         "expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='' stdout=''\n"},
        {SILENT_TOOL_SUITE, "trampoline_guard_breaks_infinite_loop", "tests/handoff_integration.cpp:377:5",
         "expected help banner, got stdout='' stderr=''\n"},
        {SILENT_TOOL_SUITE, "handoff_none_when_manifest_missing_passes_through", "tests/handoff_integration.cpp:168:5",
         "expected 'No vesks.' in stderr, got: \n"},
        {SILENT_TOOL_SUITE, "handoff_child_env_bypasses_duplicate_guard", "tests/handoff_integration.cpp:462:5",
         "control run must emit DUPLICATE (validates guard works); got: \n"},
        {SILENT_TOOL_SUITE, "under_wrapper_env_causes_exit_2_and_defer_tag", "tests/handoff_integration.cpp:579:5",
         "assertion `left == right` failed: exit code must be 2 for HANDOFF_DEFER; stderr='' stdout=''\n"
         "  left: 0\n right: 2\n"},
        {SILENT_TOOL_SUITE, "under_wrapper_env_without_handoff_polls_normally", "tests/handoff_integration.cpp:633:5",
         "stdout must contain PULSE_TRIGGER; got: \n"},
        {MISSING_TOOL_SUITE, "handoff_none_when_installpath_points_to_same_binary",
         "tests/handoff_integration.cpp:662:5", "expected vesk.exe in install_dir for this test\n"},
        {MISSING_TOOL_SUITE, "handoff_none_when_manifest_missing_passes_through", "tests/handoff_integration.cpp:153:10",
         "failed to run vesk list: IoError { path: \"/nonexistent/tool/vesk\", message: \"No such file or directory (os "
         "error 2)\" }\n"},
        // The copy's path holds a random name: only its start is compared.
        {MISSING_TOOL_SUITE, "trampoline_forwards_to_new_binary", "tests/handoff_integration.cpp:66:32",
         "failed to copy test binary: IoError { path: \""},
    };
    // The checks below are EXPECT, not ASSERT, so one mismatch does not hide the results of the
    // remaining cases; each names its case.
    for (const auto& c : cases) {
        CaseRun run = run_case(c.suite, c.case_name);
        const std::string& out = run.result.stdout_bytes;
        EXPECT_EQ(run.result.exit_code, 101) << c.case_name;
        // The report puts a varying value in parentheses after the quoted thread name. This check
        // covers the text before that value and the block below starts with the text after it, so
        // the value itself is never compared.
        EXPECT_NE(out.find(std::string("' (")), std::string::npos) << c.case_name;
        // Location and message are joined into one string so that they must appear together. The
        // first entry looks for ") panicked at tests/handoff_integration.cpp:291:5:", a newline,
        // then its message.
        std::string block = std::string(") panicked at ") + c.location + ":\n" + c.message;
        EXPECT_NE(out.find(block), std::string::npos) << c.case_name << "\nexpected: " << block << "\nin: " << out;
        EXPECT_TRUE(run.temporary_dir_left_empty) << c.case_name << " left a temporary directory behind";
    }
}

}  // namespace
