#include "testrun/run_seed.h"

#include <atomic>

namespace runner {

namespace {

// Written before any case starts and only read by cases after: relaxed
// order suffices, since starting a case's thread orders the two.
std::atomic<std::uint64_t> seed{default_run_seed};

}  // namespace

std::uint64_t run_seed() { return seed.load(std::memory_order_relaxed); }

void set_run_seed(std::uint64_t value) { seed.store(value, std::memory_order_relaxed); }

}  // namespace runner
