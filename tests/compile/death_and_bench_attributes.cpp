// Must not compile (each fault chosen by FAULT): an exit status, a signal or
// an exception code that no process can end with, a case that expects both
// a failure and the end of its process, and a benchmark that expects either.
// Its test expects the compiler to name the fault. FAULT 0 is the valid
// forms, which must compile.
#include <csignal>

#include "runner/bench.h"
#include "runner/registry.h"

#if FAULT == 1
TESTRUN_CASE(exits_too_high, runner::expect_exit(256)) {}
#elif FAULT == 2
TESTRUN_CASE(exits_below_zero, runner::expect_exit(-1)) {}
#elif FAULT == 3
TESTRUN_CASE(no_such_signal, runner::expect_signal(0)) {}
#elif FAULT == 4
TESTRUN_CASE(not_an_exception, runner::expect_exception_code(5)) {}
#elif FAULT == 5
TESTRUN_CASE(both, runner::expect_failure(), runner::expect_exit(3)) {}
#elif FAULT == 6
TESTRUN_BENCH(measured_failure, runner::expect_failure())(runner::Bench&) {}
#elif FAULT == 7
TESTRUN_BENCH(measured_death, runner::expect_signal(SIGABRT))(runner::Bench&) {}
#else
TESTRUN_CASE(exits, runner::expect_exit(0)) {}
TESTRUN_CASE(exits_high, runner::expect_exit(255, "text")) {}
TESTRUN_CASE(aborts, runner::expect_signal(SIGABRT)) {}
TESTRUN_CASE(violates, runner::expect_exception_code(0xC0000005), runner::ignore()) {}
TESTRUN_CASE(lowest_code, runner::expect_exception_code(0x80000000), runner::ignore()) {}
TESTRUN_CASE(first_signal, runner::expect_signal(1), runner::ignore()) {}
TESTRUN_CASE(last_signal, runner::expect_signal(64), runner::ignore()) {}
TESTRUN_BENCH(measured, runner::ignore(), runner::tags<"fast">())(runner::Bench& b) { b.iter([] {}); }
#endif
