// The run's seed, for cases that draw random values: a case seeds its
// generator with runner::run_seed(), and a failure can be reproduced by
// running again with the same seed.
#pragma once

#include <cstdint>

namespace runner {

// The seed of a run that does not shuffle its cases.
inline constexpr std::uint64_t default_run_seed = 24301;

// The run's seed: the shuffle seed when the run shuffles its cases
// (--shuffle, --shuffle-seed, TESTRUN_SHUFFLE, TESTRUN_SHUFFLE_SEED), else
// default_run_seed. The same in every case of a run, on threads and in the
// processes of the isolation mode, and in every repetition.
std::uint64_t run_seed();

// Sets what run_seed() returns: the run does so before its first case
// starts (and the child of the isolation mode before its case).
void set_run_seed(std::uint64_t seed);

}  // namespace runner
