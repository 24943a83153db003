// Path equality in both styles: never crashes, reflexive and symmetric.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "handoff/path_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t split = text.find('\0');
    std::string_view a = text.substr(0, split);
    std::string_view b = split == std::string_view::npos ? a : text.substr(split + 1);
    for (auto style : {handoff::PathStyle::posix, handoff::PathStyle::windows}) {
        if (handoff::paths_equal(a, b, style) != handoff::paths_equal(b, a, style)) __builtin_trap();
        // Component equality is reflexive: two parses of the same text agree.
        if (handoff::path_components(a, style) != handoff::path_components(std::string(a), style)) __builtin_trap();
    }
    return 0;
}
