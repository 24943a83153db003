// Reports of cases that crash: several at the same moment each get their
// report whole on standard error, and a run that a crash ended says how
// many selected cases it never ran.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command.h"
#include "tests/support/reading.h"

namespace {

using support::Command;
using support::CommandResult;
using support::contains;

CommandResult crash_together(std::initializer_list<std::string> args) {
    Command command(CRASH_TOGETHER_SUITE);
    for (const std::string& arg : args) command.arg(arg);
    command.env("TESTRUN_TIMEOUT", "60");
    return std::get<CommandResult>(support::run(command));
}

// Four cases crash at once: each report (the case's output, then its error
// line) is whole, one after the other, never written into another.
TEST(CrashReports, OfCasesThatCrashTogetherStayWhole) {
    const CommandResult r = crash_together({"--test-threads", "4", "together"});
    EXPECT_NE(r.exit_code, 0);
    const std::string& err = r.stderr_bytes;
    std::size_t reports = 0;
    for (const char mark : {'a', 'b', 'c', 'd'}) {
        const std::string name = std::string("together_") + mark;
        const std::string report = "---- " + name + " stdout ----\n" + std::string(32 * 1024, mark) +
                                   "\n\n\nerror: test '" + name + "' crashed: signal 11 (SIGSEGV)\n";
        if (contains(err, report)) ++reports;
        // A case whose crash report never came (the process ended first)
        // wrote nothing at all of it.
        else EXPECT_FALSE(contains(err, "error: test '" + name + "'")) << name << ":\n" << err.substr(0, 4096);
    }
    EXPECT_GE(reports, 1u) << err.substr(0, 4096);
}

// The crash ends the run after its first case: the console says how many
// of the selected cases never ran, and the report stays as it was.
TEST(CrashReports, TheRunSaysHowManyCasesNeverRan) {
    const CommandResult r = crash_together({"--test-threads", "1", "--exact", "alone_crashes", "zz_after_one", "zz_after_two"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 4 filtered out;"))
        << r.stdout_bytes;
    EXPECT_TRUE(r.stderr_bytes.ends_with("\nerror: 2 of the 3 selected tests never ran\n")) << r.stderr_bytes;
}

}  // namespace
