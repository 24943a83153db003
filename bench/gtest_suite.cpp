// The same generated suite on GoogleTest, for reference: CASE_COUNT empty
// tests, each burning BURN_US microseconds of CPU.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

std::size_t setting(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : fallback;
}

const std::size_t burn_us = setting("BURN_US", 0);

class Generated : public ::testing::Test {
public:
    void TestBody() override {
        if (!burn_us) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(burn_us);
        volatile unsigned spin = 0;
        while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::size_t count = setting("CASE_COUNT", 200);
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%06zu", i);
        ::testing::RegisterTest("Generated", name, nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new Generated; });
    }
    return RUN_ALL_TESTS();
}
