// Every way of making cases beyond a plain TESTRUN_CASE, for the runner's
// tests of them: fixtures (with set-ups that fail), shared resources (one
// made once for cases in parallel, one whose creation fails), table rows
// (named, and named after their values), type lists, skips at run time and
// a scratch directory.
//
// Cases that fail on purpose are ignored, so that the suite passes under
// CTest; the report tests run them with --include-ignored. The resource's
// creation and tear-down are written to standard error, which the runner
// does not capture, so that the tests can count them.
//
// Settings of this suite: SHARED_SERVER_USERS=N makes each user of the
// shared server wait (10 s at most) until N cases hold it at once;
// CASES_SUITE_ENDING=interrupt|crash|fail makes
// ends_the_run_holding_the_server end the run that way while it holds the
// server and a scratch directory.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "runner/check.h"
#include "runner/fixture.h"
#include "runner/registry.h"
#include "runner/scratch_dir.h"
#include "runner/shared_resource.h"
#include "runner/skip.h"
#include "runner/table_cases.h"
#include "runner/typed_cases.h"

namespace {

// ---- fixtures

// Says in the case's output when it is made and destroyed.
struct Ledger {
    Ledger() { std::cout << "ledger opened\n"; }
    ~Ledger() { std::cout << "ledger closed\n"; }
    std::vector<int> entries = {1, 2};
};

// A second set-up step, which refuses a ledger that has entries.
struct EmptyLedger : Ledger {
protected:
    void set_up() { CHECK_MSG(entries.empty(), "set-up found ", entries.size(), " entries"); }
};

struct UnopenableLedger {
    UnopenableLedger() { throw std::runtime_error("the ledger file is locked"); }
};

}  // namespace

TESTRUN_FIXTURE_CASE(Ledger, fixture_members_are_the_cases) {
    entries.push_back(3);
    CHECK_EQ(entries, (std::vector<int>{1, 2, 3}));
}

TESTRUN_FIXTURE_CASE(Ledger, fixture_closed_after_failed_check, runner::ignore("fails on purpose")) {
    CHECK_EQ(entries.size(), 5u);
}

TESTRUN_FIXTURE_CASE(Ledger, fixture_closed_after_exception, runner::ignore("fails on purpose")) {
    throw std::runtime_error("the ledger is full");
}

TESTRUN_FIXTURE_CASE(EmptyLedger, fixture_set_up_fails, runner::ignore("fails on purpose")) {
    std::cout << "the body ran\n";
}

TESTRUN_FIXTURE_CASE(UnopenableLedger, fixture_constructor_fails, runner::ignore("fails on purpose")) {
    std::cout << "the body ran\n";
}

// ---- shared resources

namespace {

std::atomic<int> server_creations{0};

struct Server {
    Server() {
        ++server_creations;
        std::fprintf(stderr, "shared server: created\n");
    }
    ~Server() { std::fprintf(stderr, "shared server: torn down\n"); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const int port = 4242;
    std::atomic<int> holders{0};
};

runner::SharedResource<Server> server;

// Waits until `wanted` cases hold the server at once, so that a test can
// be sure they asked for it in parallel.
void hold_together(Server& held) {
    const char* wanted_text = std::getenv("SHARED_SERVER_USERS");
    const int wanted = wanted_text ? std::atoi(wanted_text) : 1;
    ++held.holders;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held.holders.load() < wanted && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CHECK_MSG(held.holders.load() >= wanted, "only ", held.holders.load(), " of ", wanted, " cases held the server");
}

struct Database {
    int rows = 0;
};

runner::SharedResource<Database> unreachable_database([]() -> std::unique_ptr<Database> {
    std::cout << "connecting to the database\n";
    const bool connected = false;
    CHECK_MSG(connected, "the database is unreachable");
    return std::make_unique<Database>();
});

const std::string_view server_users[] = {"a", "b", "c", "d"};

const std::string_view database_askers[] = {"first", "second"};

}  // namespace

TESTRUN_TABLE_CASE(uses_shared_server, server_users, user) {
    Server& held = server.get();
    CHECK_EQ(held.port, 4242);
    CHECK_EQ(server_creations.load(), 1, "user ", user);
    hold_together(held);
}

// The first tries to make the database; the second fails the same way
// without trying again.
TESTRUN_TABLE_CASE(asks_for_unreachable_database, database_askers, who, runner::ignore("fails on purpose")) {
    unreachable_database.get();
}

TESTRUN_CASE(ends_the_run_holding_the_server) {
    const char* ending = std::getenv("CASES_SUITE_ENDING");
    if (!ending) runner::skip("set CASES_SUITE_ENDING to end the run while holding the server");
    runner::ScratchDir dir;
    std::ofstream(dir.path() / "state") << "held";
    server.get();
    const std::string how = ending;
    if (how == "crash") std::abort();
    CHECK_NE(how, "fail", "failed while holding the server");
    if (how == "interrupt") std::raise(SIGINT);
    // The run ends it before this passes.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    CHECK_MSG(false, "the run did not end");
}

// ---- table rows

namespace {

const std::tuple<int, int, int> sums[] = {{1, 2, 3}, {-1, 1, 0}, {20, 22, 42}};

const std::tuple<int, int, int> wrong_sums[] = {{2, 2, 4}, {2, 2, 5}};

const runner::Row<std::string_view> greetings[] = {
    {"english", "hello"}, {"german", "hallo"}, {"with spaces & more", "hi"}};

const std::string_view phrases[] = {"hello world", "a/b", "\xc3\xa4"};

}  // namespace

TESTRUN_TABLE_CASE(adds, sums, row) {
    const auto [a, b, sum] = row;
    CHECK_EQ(a + b, sum);
}

TESTRUN_TABLE_CASE(adds_wrongly, wrong_sums, row, runner::ignore("fails on purpose")) {
    const auto [a, b, sum] = row;
    CHECK_EQ(a + b, sum);
}

TESTRUN_TABLE_CASE(greets, greetings, greeting) { CHECK_GE(greeting.size(), 2u); }

// The third phrase keeps nothing of its name, so its case is named by its
// index.
TESTRUN_TABLE_CASE(phrase, phrases, text) { CHECK(!text.empty()); }

// ---- type lists

namespace {

using value_types = runner::types<int, double, runner::named_type<std::string, "string">>;

}  // namespace

TESTRUN_TYPED_CASE(value_initialised_equals_itself, value_types, T) {
    const T value{};
    CHECK(value == T{});
}

// ---- run-time skip

TESTRUN_CASE(skips_without_a_gpu) {
    std::cout << "looking for a GPU\n";
    runner::skip("no GPU on this machine");
}

// ---- scratch directories

TESTRUN_CASE(scratch_dir_goes_away_with_its_case) {
    namespace fs = std::filesystem;
    fs::path kept;
    {
        runner::ScratchDir dir;
        kept = dir.path();
        CHECK(fs::is_directory(kept));
        CHECK_EQ(kept.parent_path(), runner::ScratchDir::temporary_root());
        CHECK_MSG(kept.filename().string().starts_with("testrun-"), "named ", kept);
        std::ofstream(kept / "state") << "kept for the case";
        CHECK(fs::exists(kept / "state"));
    }
    CHECK_MSG(!fs::exists(kept), "still there: ", kept);
}
