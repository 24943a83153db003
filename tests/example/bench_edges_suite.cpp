// Benchmarks at the edges of the driver: work that the optimiser folds to
// a constant, and work whose going-on check fails on every iteration.
#include <cstdio>

#include "runner/bench.h"
#include "runner/check.h"

TESTRUN_BENCH(folds_to_a_constant)(runner::Bench& b) { b.iter([] { return 1; }); }

TESTRUN_BENCH(folds_to_a_constant_double)(runner::Bench& b) { b.iter([] { return 0.5; }); }

// Counts its iterations on standard error, which the runner does not
// capture.
TESTRUN_BENCH(fails_a_going_on_check_each_time)(runner::Bench& b) {
    long iterations = 0;
    b.iter([&] {
        ++iterations;
        SOFT_CHECK_MSG(iterations < 0, "iteration ", iterations, " went wrong");
    });
    std::fprintf(stderr, "iterations: %ld\n", iterations);
}
