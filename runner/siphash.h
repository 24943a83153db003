// SipHash with a configurable number of compression and finalisation rounds.
#pragma once

#include <cstdint>
#include <string_view>

namespace runner {

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// SipHash-1-3, keys 0 and 0: the order hash of the shuffle.
inline std::uint64_t siphash13(std::string_view bytes) { return siphash<1, 3>(0, 0, bytes); }

extern template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
extern template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

}  // namespace runner
