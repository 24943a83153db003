// A generated suite of N passing cases, shaped by environment settings, for
// the terse report's line breaks, the concurrency tests and the benchmarks:
//   CASE_COUNT     number of cases (default 200)
//   FAIL_AT        index of a case that fails a check at once
//   SLEEP_MS       every case sleeps this long
//   SLOW_FIRST_MS  the first case sleeps this long
//   SLOW_LAST_MS   the last case sleeps this long
//   PRINT_LINES    every case writes its name this often, to std::cout and
//                  std::cerr in turn
//   BURN_US        every case burns this much processor time of its thread
//   TERMINATE_AT   index of a case whose failure cannot unwind
//   DEEP_STACK_AT  index of a case that needs 3 MiB of stack
//   LONG_RUNNING_S the runner's long-running warning limit (default 60)
//   WRITE_MIB      the first case writes this many MiB to std::cout, in
//                  lines of 80 bytes (and fails then, with WRITE_FAILS=1)
//   IGNORED_EVERY  every this-many-th case is ignored
//   ANNOUNCE       every passing case writes "started NAME" straight to
//                  standard error when it starts
//   TRACK_IN_FLIGHT  after the run, "max in flight: N" on standard error
//   INTERRUPT_AT   index of a case that, once started, raises SIGINT and
//                  waits (at most a minute) for the run to end it, while
//                  the other threads go on with their cases
#include <time.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "runner/check.h"
#include "runner/case_context.h"
#include "runner/run_main.h"

namespace {

std::size_t setting(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : fallback;
}

struct Shape {
    std::size_t sleep_ms = setting("SLEEP_MS", 0);
    std::size_t slow_first_ms = setting("SLOW_FIRST_MS", 0);
    std::size_t slow_last_ms = setting("SLOW_LAST_MS", 0);
    std::size_t print_lines = setting("PRINT_LINES", 0);
    std::size_t burn_us = setting("BURN_US", 0);
    std::size_t write_mib = setting("WRITE_MIB", 0);
    bool announce = setting("ANNOUNCE", 0) != 0;
};
const Shape shape;

std::atomic<std::size_t> in_flight{0};
std::atomic<std::size_t> max_in_flight{0};

// Spins until the calling thread has used `us` microseconds of processor
// time: two cases sharing a processor each still do the whole work.
void burn_cpu(std::size_t us) {
    auto used = [] {
        timespec t;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
    const std::uint64_t until = used() + us * 1000;
    while (used() < until) {
    }
}

void common() {
    if (shape.announce) {
        std::string line = "started " + std::string(runner::thread_display_name()) + "\n";
        if (::write(STDERR_FILENO, line.data(), line.size()) < 0) std::abort();
    }
    std::size_t now = ++in_flight;
    for (std::size_t seen = max_in_flight; now > seen && !max_in_flight.compare_exchange_weak(seen, now);) {
    }
    struct Leave {
        ~Leave() { --in_flight; }
    } leave;
    if (shape.sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(shape.sleep_ms));
    if (shape.burn_us) burn_cpu(shape.burn_us);
    const std::string_view name = runner::thread_display_name();
    for (std::size_t i = 0; i < shape.print_lines; ++i) (i % 2 ? std::cerr : std::cout) << name << '\n';
}

void passes() { common(); }
void slow_first() {
    std::this_thread::sleep_for(std::chrono::milliseconds(shape.slow_first_ms));
    common();
}
void slow_last() {
    std::this_thread::sleep_for(std::chrono::milliseconds(shape.slow_last_ms));
    common();
}
void writes_much() {
    const std::string line(79, 'x');
    for (std::size_t i = 0, lines = shape.write_mib * 1024 * 1024 / 80; i < lines; ++i) std::cout << line << '\n';
}
void fails() { CHECK(false); }
void fail_without_unwinding() noexcept { CHECK_MSG(false, "this failure cannot unwind"); }
void terminates() {
    std::cout << "captured before the crash\n";
    fail_without_unwinding();
}
void deep_stack() {
    volatile char big[3 * 1024 * 1024];
    std::memset(const_cast<char*>(big), 1, sizeof big);
    CHECK(big[sizeof big - 1] == 1);
}
// The interrupt comes from inside the run, at a known case: it cannot come
// too late, after the last case, however slowly the run goes.
void interrupts_its_run() {
    common();
    if (std::raise(SIGINT) != 0) std::abort();
    std::this_thread::sleep_for(std::chrono::minutes(1));
}
void writes_much_and_fails() {
    writes_much();
    CHECK_MSG(false, "failed after writing ", shape.write_mib, " MiB");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = setting("CASE_COUNT", 200);
    const std::size_t fail_at = setting("FAIL_AT", count);
    const std::size_t terminate_at = setting("TERMINATE_AT", count);
    const std::size_t deep_stack_at = setting("DEEP_STACK_AT", count);
    const std::size_t interrupt_at = setting("INTERRUPT_AT", count);
    const std::size_t ignored_every = setting("IGNORED_EVERY", 0);
    std::deque<std::string> names;  // stable addresses for the views below
    std::vector<runner::TestCase> cases;
    cases.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%06zu", i);
        names.emplace_back(name);
        runner::CaseBody::Plain body = passes;
        if (i == 0 && shape.slow_first_ms) body = slow_first;
        if (i + 1 == count && shape.slow_last_ms) body = slow_last;
        if (i == 0 && shape.write_mib) body = writes_much;
        if (i == 0 && setting("WRITE_FAILS", 0)) body = writes_much_and_fails;
        if (i == fail_at) body = fails;
        if (i == terminate_at) body = terminates;
        if (i == deep_stack_at) body = deep_stack;
        if (i == interrupt_at) body = interrupts_its_run;
        cases.push_back(runner::TestCase{.name = names.back(), .kind = runner::CaseKind::unit, .body = body});
        if (ignored_every && i % ignored_every == ignored_every - 1) cases.back().ignore = true;
    }
    runner::RunLimits limits;
    limits.long_running = std::chrono::seconds(setting("LONG_RUNNING_S", 60));
    int status = runner::test_main(argc, argv, cases, limits);
    if (setting("TRACK_IN_FLIGHT", 0)) std::fprintf(stderr, "max in flight: %zu\n", max_in_flight.load());
    return status;
}
