#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runner/shuffle.h"
#include "runner/siphash.h"

namespace {

using namespace runner;

// The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
TEST(SipHash, ReferenceVector) {
    std::string message;
    // Appended byte by byte because the first byte is NUL, which would end a string built from a
    // literal. Fifteen bytes cover one full eight-byte word and a tail of seven.
    for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
    // The key is passed as two little-endian words: bytes 00 to 07 become 0x0706050403020100.
    EXPECT_EQ((siphash<2, 4>(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message)), 0xa129ca6149be45e5ULL);
    std::string empty;
    EXPECT_EQ((siphash<2, 4>(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, empty)), 0x726fdb47dd0e0e31ULL);
}

// The 1-3 variant, checked against an independent implementation.
TEST(SipHash, OneThreeVariant) {
    EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
    std::string message;
    for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
    EXPECT_EQ((siphash<1, 3>(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message)), 0xd320d86d2a519956ULL);
}

std::vector<TestCase> named(std::initializer_list<std::string_view> names) {
    std::vector<TestCase> cases;
    for (auto n : names) cases.push_back(TestCase{.name = n});
    return cases;
}

// The views point at the characters behind the names, not into the vector, so the result for a
// temporary list stays valid as long as the names are literals.
std::vector<std::string_view> order(const std::vector<TestCase>& cases) {
    std::vector<std::string_view> names;
    for (const auto& c : cases) names.push_back(c.name);
    return names;
}

TEST(Shuffle, SameSeedSameOrderDifferentNamesDifferentOrder) {
    auto a = named({"a", "b", "c", "d", "e", "f", "g", "h"});
    auto b = a;
    shuffle_cases(a, 12345);
    shuffle_cases(b, 12345);
    EXPECT_EQ(order(a), order(b));
    auto sorted = order(a);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, order(named({"a", "b", "c", "d", "e", "f", "g", "h"})));  // a permutation

    auto other = named({"a", "b", "c", "d", "e", "f", "g", "i"});
    shuffle_cases(other, 12345);
    auto first = order(a);
    auto second = order(other);
    // Puts h where i landed, so that the two lists differ only if the positions do. Equal lists
    // would mean that the names have no influence on the order.
    std::replace(second.begin(), second.end(), std::string_view("i"), std::string_view("h"));
    EXPECT_NE(first, second);
}

// A seed must give the same order on every build and machine; the
// expected values come from an independent implementation of both steps.
TEST(Shuffle, PinnedOrder) {
    auto cases = named({"alpha", "beta", "gamma", "delta"});
    // Checked apart from the order, so that a failure shows whether the hash or the shuffle
    // changed.
    EXPECT_EQ(names_hash(cases), 14409753194837982988ULL);
    shuffle_cases(cases, 1);
    EXPECT_EQ(order(cases), (std::vector<std::string_view>{"alpha", "delta", "gamma", "beta"}));
}

// A benchmark's name is aligned otherwise than a test's, and the names hash
// says so: the same names give another order once two are benchmarks. The
// values come from the same independent implementation.
TEST(Shuffle, BenchmarksHashAsAlignedNames) {
    auto cases = named({"alpha", "beta", "gamma", "delta"});
    const CaseBody::Benchmark measured = [](Bench&) {};
    cases[1].body = measured;
    cases[3].body = measured;
    EXPECT_EQ(names_hash(cases), 11243988691162384918ULL);
    shuffle_cases(cases, 1);
    EXPECT_EQ(order(cases), (std::vector<std::string_view>{"beta", "delta", "alpha", "gamma"}));
}

}  // namespace
