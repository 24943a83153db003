/*
 * Shuffles cases in place by a chain of hashes, each step hashing the previous state together with
 * the hash of the names, so the order depends on nothing but the seed and the incoming list.
 */
#include "runner/shuffle.h"

#include <utility>

#include "runner/siphash.h"

namespace runner {

namespace {

void append_u64(std::string& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::uint64_t aligned_name_tag = 2;
// How a name is aligned in the report: a test's not, a benchmark's padded.
constexpr std::uint64_t test_alignment = 0;
constexpr std::uint64_t benchmark_alignment = 1;

}  // namespace

std::uint64_t names_hash(const std::vector<TestCase>& cases) {
    std::string bytes;
    append_u64(bytes, cases.size());
    for (const TestCase& desc : cases) {
        append_u64(bytes, aligned_name_tag);
        bytes += desc.name;
        bytes += '\xFF';
        append_u64(bytes, is_benchmark(desc) ? benchmark_alignment : test_alignment);
    }
    return siphash13(bytes);
}

void shuffle_cases(std::vector<TestCase>& cases, std::uint64_t seed) {
    // Taken once before the first swap, because the hash depends on the order of the cases.
    const std::uint64_t names = names_hash(cases);
    std::uint64_t state = seed;
    const std::size_t n = cases.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::string bytes;
        append_u64(bytes, state);
        append_u64(bytes, names);
        state = siphash13(bytes);
        // Picks from the places not yet settled: with n 5 and i 3, j is 3 or 4. The divisor is at
        // least 1.
        std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        std::swap(cases[i], cases[j]);
    }
}

}  // namespace runner
