// Cases whose names a CTest file cannot carry as they are, or that a
// command line would take for something else, registered with CTest by
// runner_discover_cases: each is a test of its own that runs exactly its
// case. Also an ignored case (a skipped test), a case with a time limit of
// its own (the test's TIMEOUT), two names that would share a report file
// if ':' and '_' were both written as '_', and the empty name. Every case
// fails when another case ran before it in the same process.
#include <atomic>
#include <chrono>
#include <string_view>

#include "runner/check.h"
#include "runner/main.h"

namespace {

std::atomic<int> cases_started{0};

void runs_alone() { CHECK_EQ(cases_started.fetch_add(1), 0, "another case of this suite started in the same process"); }

constexpr std::string_view file = "tests/example/discovery_suite.cpp";

// A case defined on line `line` of this file.
constexpr runner::TestCase at(std::string_view name, std::size_t line) {
    return runner::TestCase{.name = name, .source_path = file, .start_line = line, .start_col = 5,
                            .end_line = line, .end_col = 5 + name.size(), .kind = runner::CaseKind::unit,
                            .body = runs_alone};
}

constexpr runner::TestCase ignored(runner::TestCase c) {
    c.ignore = true;
    c.ignore_message = "waits for its fixture";
    return c;
}

constexpr runner::TestCase limited(runner::TestCase c) {
    c.time_limit_seconds = 40;
    return c;
}

using namespace std::string_view_literals;

// Sorted by name, as the runner needs them.
constexpr runner::TestCase cases[] = {
    at(""sv, __LINE__),
    at(" leading space"sv, __LINE__),
    at("\"quoted\""sv, __LINE__),
    at("#hash"sv, __LINE__),
    at("$dollar ${brace}"sv, __LINE__),
    at("--list"sv, __LINE__),
    at("100%"sv, __LINE__),
    at("[square]"sv, __LINE__),
    at("a%3Bb"sv, __LINE__),
    at("a::b"sv, __LINE__),
    at("a;b"sv, __LINE__),
    at("a__b"sv, __LINE__),
    at("back\\slash"sv, __LINE__),
    at("bad\xFF" "byte"sv, __LINE__),
    at("close]==]bracket"sv, __LINE__),
    ignored(at("ignored_with_reason"sv, __LINE__)),
    limited(at("limited_to_40_s"sv, __LINE__)),
    at("new\nline"sv, __LINE__),
    at("trailing space "sv, __LINE__),
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
