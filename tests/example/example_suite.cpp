// A suite with one case per outcome the runner knows, for the runner's own
// end-to-end tests. Not part of the integration run.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "runner/check.h"
#include "runner/main.h"

namespace {

void passes() { std::cout << "this output is shown only with --show-output\n"; }

void passes_quietly() {}

// Writes to three streams before failing, so the failure report has output from each of them to
// show.
void fails_check() {
    std::cout << "before the check\n";
    std::cerr << "on stderr\n";
    std::clog << "on the log stream\n";
    int answer = 41;
    CHECK_EQ(answer, 42, "the answer");
}

void fails_with_exception() { throw std::runtime_error("exception text"); }

// Fails by returning text, with no exception or check involved.
std::optional<std::string> returns_failure_text() { return std::string("returned failure"); }

void expected_failure_any() { CHECK(false); }

void expected_failure_text_matches() { CHECK_MSG(false, "the boom happened"); }

// The text lacks "boom", which the table expects, so this case counts as failed although its body
// does fail.
void expected_failure_text_differs() { CHECK_MSG(false, "something else"); }

// An int carries no message to search for "boom", so the expectation is not met.
void expected_failure_non_text() { throw 42; }

void expected_failure_not_raised() {}

// Shared by both ignored cases. It would fail if it ran, so an ignore flag that had no effect
// would show up.
void ignored_body() { CHECK(false); }

// Mixes control bytes, a colour escape, quotes, a CDATA terminator and bytes that are not valid
// UTF-8, then fails so that the output lands in the reports. The space after \xfe matters: without
// it the escape would swallow the "e" of "end".
void prints_hostile_bytes() {
    std::cout << "ctl:\x01\x1b[31m red\x7f quote:\" back:\\ tab:\t cdata:]]> pi:<? bad:\xff\xfe end\n";
    CHECK(false);
}

void slow() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Registered as module::passes, so the filter "passes" matches it too, but with --exact it does
// not.
void module_passes() {}

constexpr std::string_view file = "tests/example/example_suite.cpp";

// The end column follows from the name's length: "slow" gives 1 + 4 = 5.
constexpr runner::TestCase unit(std::string_view name, runner::CaseBody body) {
    return runner::TestCase{.name = name, .source_path = file, .start_line = 1, .start_col = 1, .end_line = 1,
                            .end_col = 1 + name.size(), .kind = runner::CaseKind::unit, .body = body};
}

// Works on a copy and returns it, so the helpers can nest inside the constexpr table.
constexpr runner::TestCase with_expected(runner::TestCase c, runner::ExpectedFailure e) {
    c.expected_failure = e;
    return c;
}

constexpr runner::TestCase ignored(runner::TestCase c, std::optional<std::string_view> message) {
    c.ignore = true;
    c.ignore_message = message;
    return c;
}

// End-to-end tests rely on the number and order of these entries: 15 in all, giving 6 passed, 7
// failed and 2 ignored. The second entry is the first to fail, so a single-threaded fail-fast run
// ends with 1 passed and 1 failed.
constexpr runner::TestCase cases[] = {
    with_expected(unit("expected_failure_any", expected_failure_any), runner::ExpectedFailure::any()),
    with_expected(unit("expected_failure_non_text", expected_failure_non_text),
                  runner::ExpectedFailure::containing("boom")),
    with_expected(unit("expected_failure_not_raised", expected_failure_not_raised), runner::ExpectedFailure::any()),
    with_expected(unit("expected_failure_text_differs", expected_failure_text_differs),
                  runner::ExpectedFailure::containing("boom")),
    with_expected(unit("expected_failure_text_matches", expected_failure_text_matches),
                  runner::ExpectedFailure::containing("boom")),
    unit("fails_check", fails_check),
    unit("fails_with_exception", fails_with_exception),
    ignored(unit("ignored_with_message", ignored_body), "not today"),
    ignored(unit("ignored_without_message", ignored_body), std::nullopt),
    unit("module::passes", module_passes),
    unit("passes", passes),
    unit("passes_quietly", passes_quietly),
    unit("prints_hostile_bytes", prints_hostile_bytes),
    unit("returns_failure_text", returns_failure_text),
    unit("slow", slow),
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
