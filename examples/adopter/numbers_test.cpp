// The other checks, in a second file: ordering, floating point, and a case
// that passes only by failing.
#include <cstddef>

#include "testrun/check.h"
#include "testrun/registry.h"
#include "words.h"

TESTRUN_CASE(counts_words) {
    const std::size_t count = split_words("three little words").size();
    CHECK_EQ(count, 3u);
    CHECK_GT(count, 0u);
    CHECK_LE(count, 3u);
}

TESTRUN_CASE(adds_tenths_within_tolerance) {
    // Relative tolerance first, then absolute.
    CHECK_CLOSE(0.1 + 0.2, 0.3, 1e-12, 0.0);
}

// Known to fail until the split keeps quoted words together; passes as long
// as it fails with this text.
TESTRUN_CASE(keeps_quoted_words_together, runner::expect_failure("quoted")) {
    CHECK_EQ(split_words("say \"two words\"").size(), 2u, "quoted words split apart");
}
