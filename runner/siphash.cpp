/*
 * Computes a keyed 64-bit hash of a byte string by mixing it, eight bytes at a time, into four
 * words seeded from the two keys. Each block is xored in before and after C rounds; D more rounds
 * run before the words fold into one.
 */
#include "runner/siphash.h"

#include <bit>

namespace runner {

namespace {

// n must be at most 8. With n = 0 nothing is read, so p may be null; bytes 01 02 give 0x0201 on
// any host.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
};

}  // namespace

template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = load_le(data + i, 8);
        s.v3 ^= m;
        for (int r = 0; r < C; ++r) s.round();
        s.v0 ^= m;
    }
    // The length modulo 256 takes the top byte, above at most seven left-over bytes: of 11 bytes,
    // three remain here under 0x0B.
    std::uint64_t last = (static_cast<std::uint64_t>(bytes.size()) << 56) | load_le(data + full, bytes.size() - full);
    s.v3 ^= last;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < D; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The template body is visible only in this file, so other round counts need their own
// instantiation to link.
template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

}  // namespace runner
