// Compiles only when LIMIT is a time limit in range (1 s to 1,000,000,000
// s): its tests expect the compiler to refuse the others, naming the range.
#include <chrono>

#include "runner/case_attributes.h"

constexpr runner::TimeLimitAttribute limit = runner::time_limit(LIMIT);
static_assert(limit.seconds > 0);
