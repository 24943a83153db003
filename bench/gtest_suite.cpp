// The generated suite on GoogleTest, for reference: CASE_COUNT tests, each
// burning BURN_US microseconds of its thread's processor time.
#include <gtest/gtest.h>

#include <cstdio>

#include "bench/burn.h"

namespace {

class Generated : public ::testing::Test {
public:
    void TestBody() override { bench::burn_cpu_us(bench::setting("BURN_US", 0)); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::size_t count = bench::setting("CASE_COUNT", 200);
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%06zu", i);
        ::testing::RegisterTest("Generated", name, nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new Generated; });
    }
    return RUN_ALL_TESTS();
}
