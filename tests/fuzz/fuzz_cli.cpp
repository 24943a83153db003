// Any argument list and settings give options, help or one error message.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/cli.h"

// Splits the fuzz input into arguments and settings, gives both to the command-line parser and
// traps if a usage error comes back with an empty message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL separates arguments; a part starting with '=' is a setting instead.
    std::vector<std::string> args{"prog"};
    std::map<std::string, std::string, std::less<>> settings;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part[0] == '=') {
            // The search starts at 1 to skip the marker: "=A=b=c" sets A to "b=c" and "=A" sets it
            // to an empty text. A repeated name keeps its last value.
            auto eq = part.find('=', 1);
            settings[part.substr(1, eq == std::string::npos ? std::string::npos : eq - 1)] =
                eq == std::string::npos ? "" : part.substr(eq + 1);
        } else {
            args.push_back(part);
        }
        part.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) flush();
        else part += static_cast<char>(data[i]);
    }
    // No NUL need follow the last part. Empty input still adds one empty argument here.
    flush();
    auto result = runner::parse_command_line(args, [&](std::string_view name) -> std::optional<std::string> {
        auto it = settings.find(name);
        if (it == settings.end()) return std::nullopt;
        return it->second;
    });
    if (auto* error = std::get_if<runner::UsageError>(&result); error && error->message.empty()) __builtin_trap();
    return 0;
}
