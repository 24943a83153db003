// The generated suite on doctest, for reference: CASE_COUNT tests, each
// burning BURN_US microseconds of its thread's processor time.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <cstdio>
#include <deque>
#include <string>

#include "bench/burn.h"

namespace {

void generated() { bench::burn_cpu_us(bench::setting("BURN_US", 0)); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = bench::setting("CASE_COUNT", 200);
    std::deque<std::string> names;  // the registry keeps pointers
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%06zu", i);
        names.emplace_back(name);
        doctest::detail::regTest(doctest::detail::TestCase(generated, __FILE__, static_cast<unsigned>(i + 1),
                                                           doctest_detail_test_suite_ns::getCurrentTestSuite()) *
                                 names.back().c_str());
    }
    doctest::Context context(argc, argv);
    return context.run();
}
