// Any bytes give a value or an error, and a parsed manifest can be looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "handoff/install_path.h"
#include "handoff/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = handoff::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto* value = std::get_if<handoff::json::Value>(&parsed)) (void)handoff::extract_install_path(*value);
    else if (std::get<handoff::json::ParseError>(parsed).line == 0) __builtin_trap();
    return 0;
}
