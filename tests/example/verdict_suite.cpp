// Cases that end their discovered test's process in ways the build system
// judges by the status alone: a process that ends by itself with status 0
// before the runner could say how its case went, one that kills itself,
// and the endings the runner chooses (a pass, a failure, a skip, an
// interrupt that reaches the test's process from outside).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "runner/check.h"
#include "runner/main.h"
#include "runner/registry.h"
#include "runner/skip.h"

TESTRUN_CASE(passes) {}

TESTRUN_CASE(fails) { CHECK_EQ(1, 2, "a check that fails"); }

TESTRUN_CASE(skips) { runner::skip("nothing to run here"); }

TESTRUN_CASE(ends_by_itself_with_status_0) { ::_exit(0); }

TESTRUN_CASE(kills_itself) { ::kill(::getpid(), SIGKILL); }

// Asks the process that started it to end, as a supervisor would ask the
// test's process; only where the test that runs it says so, since the
// process that started it may be anybody's.
TESTRUN_CASE(asks_its_starter_to_end) {
    if (!std::getenv("VERDICT_ASK_STARTER")) runner::skip("run only with VERDICT_ASK_STARTER");
    ::kill(::getppid(), SIGTERM);
    for (;;) ::pause();
}

// Closes every descriptor but the standard ones, as a program that makes
// itself a daemon does, and passes: it takes nothing away that the runner
// needs to say so. A report file's descriptor would be gone too, so only
// where the test that runs it says so.
TESTRUN_CASE(closes_its_descriptors) {
    if (!std::getenv("VERDICT_CLOSE")) runner::skip("run only with VERDICT_CLOSE");
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
}

// Kills the process that started it outright, as a build system ends a test
// past its timeout, and waits: its process must end with that one. Only
// where the test that runs it says so, and never when the process that
// started it is that test itself (then it ends with status 3).
TESTRUN_CASE(kills_its_starter) {
    const char* test_pid = std::getenv("VERDICT_TEST_PID");
    if (!test_pid) runner::skip("run only with VERDICT_TEST_PID");
    if (::getppid() == static_cast<pid_t>(std::atoll(test_pid))) ::_exit(3);
    ::kill(::getppid(), SIGKILL);
    for (;;) ::pause();
}
