// One benchmark on the runner's driver, for benchmark 16: the driver's
// figure for work that bench_all also times by hand.
#include "bench/driver_work.h"
#include "runner/bench.h"

TESTRUN_BENCH(mixes_integers)(runner::Bench& b) {
    std::uint64_t seed = 1;
    b.iter([&] {
        runner::keep(seed);
        return bench::mix_rounds(seed);
    });
}
