// The live status line, as a person sees it: the suites run on a terminal
// of their own (a pseudo-terminal), and what they wrote is played on a
// model of a terminal. While cases run, the line shows; once the run has
// ended, the screen holds exactly the report that the same run writes into
// a pipe, at any width, in both modes, sequential and concurrent.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_screen.h"

namespace {

using support::Command;
using support::CommandResult;
using support::TerminalRun;
using support::TerminalScreen;

constexpr std::chrono::seconds deadline{60};

// CTest marks its tests' environment; the suites here run on a terminal a
// person would watch, so the mark must not reach them.
const std::vector<std::string> not_under_ctest = {"CTEST_INTERACTIVE_DEBUG_MODE", "DASHBOARD_TEST_FROM_CTEST", "NO_COLOR",
                                                  "TESTRUN_STATUS"};

Command suite(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env) {
    Command command(program);
    command.env("TERM", "xterm-256color").env("TESTRUN_NOCAPTURE", "0").env("TESTRUN_BACKTRACE", "0");
    command.env("TESTRUN_EXPERIMENTAL", "1");
    for (const auto& [name, value] : env) command.env(name, value);
    for (const std::string& arg : args) command.arg(arg);
    return command;
}

TerminalRun on_terminal(const Command& command, std::size_t columns,
                        const std::optional<support::Typing>& typing = std::nullopt) {
    auto run = support::run_on_terminal(command, columns, deadline, not_under_ctest, typing);
    if (auto* error = std::get_if<std::string>(&run)) {
        ADD_FAILURE() << "no terminal: " << *error;
        return {};
    }
    EXPECT_FALSE(std::get<TerminalRun>(run).timed_out) << command.program() << " did not end";
    return std::get<TerminalRun>(run);
}

// Times and thread ids differ from run to run.
std::vector<std::string> masked(std::vector<std::string> lines) {
    static const std::pair<std::regex, const char*> masks[] = {
        {std::regex(R"(finished in \d+\.\d\ds)"), "finished in T.TTs"},
        {std::regex(R"(' \(\d+\) panicked)"), "' (TID) panicked"},
    };
    for (std::string& line : lines)
        for (const auto& [pattern, replacement] : masks) line = std::regex_replace(line, pattern, replacement);
    return lines;
}

// The screen after `bytes`, line by line.
std::vector<std::string> screen_after(const std::string& bytes, std::size_t columns) {
    TerminalScreen screen(columns);
    screen.feed(bytes);
    EXPECT_EQ(screen.unknown_sequences(), std::vector<std::string>{}) << "sequences the terminal model does not know";
    return masked(screen.lines());
}

// Where two screens first differ, for the failure message.
std::string first_difference(const std::vector<std::string>& shown, const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < std::max(shown.size(), expected.size()); ++i) {
        const std::string a = i < shown.size() ? shown[i] : "(none)", b = i < expected.size() ? expected[i] : "(none)";
        if (a != b) return "line " + std::to_string(i + 1) + ": shown \"" + a + "\", expected \"" + b + "\"";
    }
    return "none";
}

#define EXPECT_SCREEN(shown, expected)                                                     \
    do {                                                                                   \
        const std::vector<std::string> shown_ = (shown), expected_ = (expected);           \
        EXPECT_TRUE(shown_ == expected_) << "first difference: " << first_difference(shown_, expected_); \
    } while (0)

// `text` as it reaches a terminal: each newline after a carriage return.
std::string on_a_terminal(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The texts the status line showed, in the order drawn: every run of text
// after a carriage return that starts like the line ("12/200 done, ").
std::vector<std::string> status_texts(const std::string& bytes) {
    static const std::regex line(R"(\r(\d+/\d+ done, \d+ failed, [^\r\x1b]*))");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), line), end; it != end; ++it) texts.push_back((*it)[1]);
    return texts;
}

// The run's elapsed time as its summary says, in seconds.
double finished_in(const std::string& bytes) {
    std::smatch m;
    static const std::regex summary(R"(finished in (\d+\.\d\d)s)");
    return std::regex_search(bytes, m, summary) ? std::stod(m[1]) : 0;
}

// The line is made anew at most ten times a second: distinct texts one
// after another, however many times each is drawn.
void expect_at_most_ten_a_second(const std::string& bytes) {
    std::size_t changes = 0;
    std::string last;
    for (const std::string& text : status_texts(bytes)) {
        if (text != last) ++changes;
        last = text;
    }
    EXPECT_LE(changes, static_cast<std::size_t>(10 * finished_in(bytes)) + 2) << changes << " texts";
}

struct Sequential {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::size_t columns;
    const char* shown;  // a piece of the status line the run must show, if any
};

void PrintTo(const Sequential& s, std::ostream* out) { *out << s.name; }

class SequentialRuns : public ::testing::TestWithParam<Sequential> {};

// One case after another: the report's order is fixed, so the screen is
// held to the same run's report in a pipe, byte for byte but colour. The
// slow case (300 ms) keeps the line up long enough to be drawn below its
// open report line ("test slow ... ").
TEST_P(SequentialRuns, LeaveExactlyTheReportOnTheScreen) {
    const Sequential& s = GetParam();
    const Command command = suite(s.program, s.args, s.env);
    const TerminalRun run = on_terminal(command, s.columns);
    auto piped = std::get<CommandResult>(support::run(command, deadline));

    EXPECT_EQ(run.exit_code, piped.exit_code);
    // The report as a terminal shows it (its newlines translated as the
    // terminal's line discipline does; the hostile case's output has
    // control sequences of its own).
    EXPECT_SCREEN(screen_after(run.bytes, s.columns),
                  screen_after(on_a_terminal(piped.stdout_bytes + piped.stderr_bytes), s.columns));
    if (s.shown) {
        EXPECT_TRUE(support::contains(run.bytes, s.shown)) << "the status line never showed " << s.shown;
    }
    for (const std::string& text : status_texts(run.bytes))
        EXPECT_LT(text.size(), s.columns) << "wider than the terminal: " << text;
    expect_at_most_ten_a_second(run.bytes);
    // The pipe gets the report alone.
    EXPECT_EQ(status_texts(piped.stdout_bytes), std::vector<std::string>{});
    EXPECT_FALSE(support::contains(piped.stdout_bytes, "\x1b[K")) << piped.stdout_bytes;
}

const std::vector<std::string> one_thread = {"--test-threads", "1"};
const std::vector<std::string> one_thread_terse = {"--test-threads", "1", "-q"};

INSTANTIATE_TEST_SUITE_P(
    StatusLine, SequentialRuns,
    ::testing::Values(Sequential{"pretty", EXAMPLE_SUITE, one_thread, {}, 100, "running: slow 0."},
                      Sequential{"pretty_40_columns", EXAMPLE_SUITE, one_thread, {}, 40, "7 failed, "},
                      Sequential{"terse", EXAMPLE_SUITE, one_thread_terse, {}, 100, "running: slow 0."},
                      Sequential{"isolated", EXAMPLE_SUITE, one_thread, {{"TESTRUN_ISOLATE", "1"}}, 100,
                                 "running: slow 0."},
                      Sequential{"isolated_terse_40_columns", EXAMPLE_SUITE, one_thread_terse,
                                 {{"TESTRUN_ISOLATE", "1"}}, 40, "7 failed, "},
                      // A crash report takes the line off the screen first
                      // (from the signal handler), and stands in the report
                      // as it would without the line; standard error joins
                      // standard output in the pipe, in the order written.
                      Sequential{"crash", "/bin/sh",
                                 {"-c", "exec " HOSTILE_SUITE " --test-threads 1 --exact crashes_after_delay 2>&1"}, {},
                                 100, "running: crashes_after_delay 0."},
                      // A report line wider than the terminal leaves no
                      // room below it: the line waits until it is closed.
                      Sequential{"report_line_wider_than_the_terminal", EXAMPLE_SUITE,
                                 {"--test-threads", "1", "--exact", "passes", "slow"}, {}, 12, nullptr}),
    [](const ::testing::TestParamInfo<Sequential>& info) { return std::string(info.param.name); });

struct Concurrent {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::size_t columns;
};

void PrintTo(const Concurrent& c, std::ostream* out) { *out << c.name; }

class ConcurrentRuns : public ::testing::TestWithParam<Concurrent> {};

// Cases in flight at once report in the order they end, which the JSON
// report file of the same run tells: the screen must hold the pretty
// report of exactly that order.
TEST_P(ConcurrentRuns, LeaveExactlyTheReportOnTheScreen) {
    const Concurrent& c = GetParam();
    const support::ScratchDir dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const std::string events = (dir.path() / "events.json").string();
    std::vector<std::pair<std::string, std::string>> env = {
        {"CASE_COUNT", "40"}, {"SLEEP_MS", "30"}, {"TESTRUN_JSON_PATH", events}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const TerminalRun run = on_terminal(suite(MANY_CASES, {"--test-threads", "4"}, env), c.columns);
    ASSERT_EQ(run.exit_code, 0) << run.bytes;

    std::string report = "\nrunning 40 tests\n";
    static const std::regex result(R"re(\{ "type": "test", "name": "([^"]+)", "event": "ok")re");
    const std::string lines = support::read_file(events);
    for (std::sregex_iterator it(lines.begin(), lines.end(), result), end; it != end; ++it)
        report += "test " + (*it)[1].str() + " ... ok\n";
    report += "\ntest result: ok. 40 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n";
    EXPECT_SCREEN(screen_after(run.bytes, c.columns), masked(support::split_lines(report)));
    EXPECT_SCREEN(screen_after(run.bytes, c.columns), screen_after(on_a_terminal(report), c.columns));

    const std::vector<std::string> texts = status_texts(run.bytes);
    ASSERT_FALSE(texts.empty()) << "the status line never showed";
    // Four cases in flight, longest first, as far as the width allows.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return support::contains(t, "; running: "); }));
    for (const std::string& text : texts) EXPECT_LT(text.size(), c.columns) << "wider than the terminal: " << text;
    expect_at_most_ten_a_second(run.bytes);
}

INSTANTIATE_TEST_SUITE_P(StatusLine, ConcurrentRuns,
                         ::testing::Values(Concurrent{"threads", {}, 120}, Concurrent{"threads_40_columns", {}, 40},
                                           Concurrent{"isolated", {{"TESTRUN_ISOLATE", "1"}}, 120},
                                           Concurrent{"isolated_40_columns", {{"TESTRUN_ISOLATE", "1"}}, 40}),
                         [](const ::testing::TestParamInfo<Concurrent>& info) { return std::string(info.param.name); });

// In a repeated run the line counts each repetition's cases anew: what
// it says is done never passes the cases of one repetition.
TEST(StatusLine, ARepeatedRunCountsEachRepetitionAnew) {
    const TerminalRun run =
        on_terminal(suite(MANY_CASES, {"--test-threads", "1"}, {{"CASE_COUNT", "2"}, {"SLEEP_MS", "250"}, {"TESTRUN_REPEAT", "3"}}),
                    100);
    ASSERT_EQ(run.exit_code, 0) << run.bytes;
    const std::vector<std::string> texts = status_texts(run.bytes);
    ASSERT_FALSE(texts.empty()) << "the status line never showed";
    static const std::regex counts(R"(^(\d+)/(\d+) done)");
    for (const std::string& text : texts) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, counts)) << text;
        EXPECT_LE(std::stoul(m[1]), std::stoul(m[2])) << text;
        EXPECT_EQ(m[2], "2") << text;
    }
}

// A person who types Ctrl-C while the line shows, as wide as it gets,
// sees the terminal's "^C" after it; the run's end still takes the line
// off the screen, in both modes.
TEST(StatusLine, IsGoneAfterATypedInterrupt) {
    for (const char* threads : {"4", "1"}) {
        SCOPED_TRACE(std::string("--test-threads ") + threads);
        const std::size_t columns = 40;
        const TerminalRun run = on_terminal(suite(MANY_CASES, {"--test-threads", threads}, {{"CASE_COUNT", "4"}, {"SLEEP_MS", "20000"}}),
                                            columns, support::Typing{"; running: ", "\x03"});
        EXPECT_TRUE(run.typed) << run.bytes;
        EXPECT_EQ(run.exit_code, 128 + SIGINT) << run.bytes;
        ASSERT_FALSE(status_texts(run.bytes).empty()) << run.bytes;
        for (const std::string& line : screen_after(run.bytes, columns))
            EXPECT_FALSE(support::contains(line, " done, ")) << "the status line stayed: " << line;
    }
}

// Where no person watches the report as it comes, or the report is for a
// program, there is no line: not one control sequence of it, though the
// slow case runs long enough for several.
TEST(StatusLine, IsLeftOutWhereNoOneWatches) {
    struct Row {
        const char* why;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    } rows[] = {
        {"turned off", {}, {{"TESTRUN_STATUS", "0"}}},
        {"a dumb terminal", {}, {{"TERM", "dumb"}}},
        {"under CTest", {}, {{"CTEST_INTERACTIVE_DEBUG_MODE", "1"}}},
        {"under CTest's dashboard mode", {}, {{"DASHBOARD_TEST_FROM_CTEST", "3.25.1"}}},
        {"the JSON format", {"-X", "experimental", "--format", "json"}, {}},
        {"the JUnit format", {"-X", "experimental", "--format", "junit"}, {}},
        {"output not captured", {"--no-capture"}, {}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"--test-threads", "1", "--exact", "slow", "passes"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const TerminalRun run = on_terminal(suite(EXAMPLE_SUITE, args, row.env), 80);
        EXPECT_EQ(run.exit_code, 0) << row.why << ": " << run.bytes;
        EXPECT_TRUE(support::contains(run.bytes, "slow")) << row.why << ": " << run.bytes;
        EXPECT_EQ(status_texts(run.bytes), std::vector<std::string>{}) << row.why;
        for (const char* sequence : {"\x1b[K", "\x1b[J", "\x1b[A"})
            EXPECT_FALSE(support::contains(run.bytes, sequence)) << row.why << ": " << run.bytes;
    }
}

// On a Windows console the line draws with the same sequences, which the
// console takes when it has virtual terminal processing. CI plays the
// Windows build under Wine, whose console draws on this test's
// pseudo-terminal: STATUS_LINE_WINE names Wine, STATUS_LINE_WINDOWS_SUITE
// the Windows example_suite.exe. Wide enough that no line wraps, since
// Wine's console breaks wrapped lines itself; and without the case whose
// output the console shows in its own code page.
TEST(StatusLine, OnAWindowsConsoleUnderWine) {
    const char* wine = std::getenv("STATUS_LINE_WINE");
    const char* windows_suite = std::getenv("STATUS_LINE_WINDOWS_SUITE");
    if (!wine || !windows_suite) GTEST_SKIP() << "STATUS_LINE_WINE and STATUS_LINE_WINDOWS_SUITE are not set";
    for (const char* isolate : {"0", "1"}) {
        Command command = suite(wine, {windows_suite, "--test-threads", "1", "--skip", "prints_hostile_bytes"},
                                {{"WINEDEBUG", "-all"}, {"TESTRUN_ISOLATE", isolate}});
        const TerminalRun run = on_terminal(command, 200);
        auto piped = std::get<CommandResult>(support::run(command, deadline));
        EXPECT_EQ(run.exit_code, 101) << run.bytes;
        EXPECT_SCREEN(screen_after(run.bytes, 200), screen_after(on_a_terminal(piped.stdout_bytes), 200));
        EXPECT_TRUE(support::contains(run.bytes, " done, 6 failed, ")) << "the status line never showed: " << run.bytes;
    }
}

// The setting takes 0 or 1, and refuses anything else before a case runs.
TEST(StatusLine, SettingIsZeroOrOne) {
    auto r = std::get<CommandResult>(support::run(suite(EXAMPLE_SUITE, {"passes"}, {{"TESTRUN_STATUS", "yes"}}), deadline));
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stderr_bytes, "TESTRUN_STATUS is `yes`, should be 0 or 1.\n");
    EXPECT_EQ(r.stdout_bytes, "");
}

}  // namespace
