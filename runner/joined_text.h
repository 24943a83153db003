// Text joined from constants at compile time, so that a constexpr table can
// hold a text that names, say, an environment setting without spelling the
// name a second time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runner {

namespace joined_text_detail {

template <auto pieces>
inline constexpr std::size_t length = [] {
    std::size_t total = 0;
    for (std::string_view piece : pieces()) total += piece.size();
    return total;
}();

template <auto pieces>
inline constexpr std::array<char, length<pieces>> chars = [] {
    std::array<char, length<pieces>> out{};
    std::size_t at = 0;
    for (std::string_view piece : pieces())
        for (char c : piece) out[at++] = c;
    return out;
}();

}  // namespace joined_text_detail

// The pieces that the constexpr function `pieces` returns (an array of
// string_view), one after the other. The text lives as long as the program.
template <auto pieces>
inline constexpr std::string_view joined_text{joined_text_detail::chars<pieces>.data(),
                                              joined_text_detail::length<pieces>};

}  // namespace runner
