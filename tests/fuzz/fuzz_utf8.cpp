// Lossy decoding yields valid UTF-8 and leaves valid UTF-8 unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string decoded = runner::decode_utf8_lossy(input);
    if (runner::decode_utf8_lossy(decoded) != decoded) __builtin_trap();  // valid output is a fixed point
    if (decoded.size() > 3 * input.size()) __builtin_trap();              // at most one U+FFFD per byte
    return 0;
}
