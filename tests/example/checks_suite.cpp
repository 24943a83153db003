// The checks that go on and those that stop, every comparison, notes in
// scope and failures on the threads a case starts, for the runner's own
// end-to-end tests (their reports are golden files). Not part of the
// integration run.
#include <cmath>
#include <future>
#include <iostream>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/check.h"
#include "runner/registry.h"
#include "runner/thread.h"

namespace {

int parse_port(const std::string& text) {  // in words of its own: std::stoi's differ by library
    if (text.empty()) throw std::invalid_argument("empty port");
    return text.find_first_not_of("0123456789") == text.npos ? std::stoi(text) : throw std::invalid_argument("not a number");
}

}  // namespace

TESTRUN_CASE(every_form_holds) {
    const std::string banner = "vesk 1.4 ready";
    CHECK_CONTAINS(banner, "1.4");
    CHECK_STARTS_WITH(banner, "vesk");
    CHECK_ENDS_WITH(banner, "ready");
    CHECK_MATCHES(banner, "^vesk [0-9]+\\.[0-9]+ ");
    CHECK_TEXT_EQ(banner, std::string("vesk 1.4 ready"));
    CHECK_THROWS(parse_port(""));
    CHECK_THROWS_MESSAGE(parse_port(""), std::invalid_argument, "empty port");
    CHECK_THROWS_CONTAINING(parse_port(""), std::exception, "port");
    CHECK_RANGE_EQ((std::vector<int>{1, 2, 3}), (std::list<long>{1, 2, 3}));
    CHECK_UNORDERED_EQ((std::vector<std::string>{"b", "a", "b"}), (std::vector<std::string>{"b", "b", "a"}));
    CHECK_CONTAINS_ALL((std::vector<int>{4, 1, 4, 2}), (std::vector<int>{4, 4}));
    CHECK_WITHIN_ULPS(0.1 + 0.2, 0.3, 1);
    SOFT_CHECK_EQ(parse_port("8080"), 8080);
}

TESTRUN_CASE(soft_checks_go_on) {
    const std::string reply = "status: busy";
    std::cout << "checking the reply\n";
    SOFT_CHECK_CONTAINS(reply, "idle", "after ", 2, " polls");
    SOFT_CHECK_STARTS_WITH(reply, "state:");
    SOFT_CHECK_MATCHES(reply, "[0-9]+ jobs");
    SOFT_CHECK_RANGE_EQ((std::vector<int>{1, 2, 3}), (std::vector<int>{1, 5}));
    SOFT_CHECK_UNORDERED_EQ((std::vector<int>{3, 1, 1}), (std::vector<int>{1, 3, 3}));
    SOFT_CHECK_CONTAINS_ALL((std::vector<int>{1, 2}), (std::vector<int>{2, 2, 7}));
    SOFT_CHECK_WITHIN_ULPS(1.0, 1.0 + 1e-12, 4);
    std::cout << "reached the end\n";
}

TESTRUN_CASE(stops_after_soft_failures) {
    SOFT_CHECK_EQ(2 + 2, 5, "arithmetic");
    CHECK_TEXT_EQ(std::string("first line\nsecond line\n"), std::string("first line\nsecond lime\n"));
    std::cout << "never printed\n";
}

TESTRUN_CASE(notes_in_scope) {
    const std::string manifest = "installed_plugins.json";
    NOTE("reading ", manifest);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        NOTE_VALUE(attempt);
        SOFT_CHECK(attempt != 2);
    }
    CHECK_THROWS_MESSAGE(parse_port("x"), std::invalid_argument, "empty port");
}

TESTRUN_CASE(thrown_or_not) {
    auto note = runner::note("parsing ports");
    SOFT_CHECK_THROWS(parse_port("1"));
    SOFT_CHECK_THROWS_TYPE(parse_port("1"), std::out_of_range);
    SOFT_CHECK_THROWS_CONTAINING(parse_port(""), std::invalid_argument, "port number");
    SOFT_CHECK_NO_THROW(parse_port(""));
    SOFT_CHECK_ENDS_WITH(std::string("port 80"), "443");
}

TESTRUN_CASE(worker_thread_fails) {
    NOTE("started by the case");
    runner::thread worker([] {
        std::cout << "the worker runs\n";
        SOFT_CHECK_EQ(1, 2, "on the worker");
        CHECK_MSG(false, "the worker stops here");
        std::cout << "never printed by the worker\n";
    });
    worker.join();
    std::cout << "the case goes on\n";
}

TESTRUN_CASE(bound_task_fails) {
    // Nobody reads the future: the failure is recorded all the same.
    auto unread = std::async(std::launch::async, runner::bind_to_case([] { CHECK_MSG(false, "in an async task"); }));
    unread.wait();
}

TESTRUN_CASE(plain_thread_fails) {
    // A thread that carries no case: with one case in flight, it is the
    // case that fails, and the thread goes on.
    bool went_on = false;
    std::thread plain([&went_on] {
        CHECK_MSG(false, "on a plain thread");
        went_on = true;
    });
    plain.join();
    std::cout << (went_on ? "the plain thread went on\n" : "the plain thread stopped\n");
}

TESTRUN_CASE(expects_its_first_failure, runner::expect_failure("first")) {
    SOFT_CHECK_MSG(false, "the first failure");
    SOFT_CHECK_MSG(false, "the second failure");
}
