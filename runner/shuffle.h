// A seeded, reproducible order of cases: the same seed and the same selected
// names give the same order on any machine.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/case.h"

namespace runner {

// Hash of the selected names (count, then per case: 2, name bytes, 0xFF and
// the alignment kind, all integers as 8 bytes little-endian).
std::uint64_t names_hash(const std::vector<TestCase>& cases);

void shuffle_cases(std::vector<TestCase>& cases, std::uint64_t seed);

}  // namespace runner
