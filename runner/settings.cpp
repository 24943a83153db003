#include "runner/settings.h"

#include <limits>

#include "platform/environment.h"

namespace runner {

SettingGetter process_settings() {
    return [](std::string_view name) { return platform::environment_variable(name); };
}

std::variant<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::string("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    // A lone "+" counts as a bad digit, not as empty input.
    if (text.empty()) return std::string("invalid digit found in string");
    std::uint64_t value = 0;
    // Digits are checked one by one, so an overflow is reported even when an
    // invalid character follows it.
    for (char c : text) {
        if (c < '0' || c > '9') return std::string("invalid digit found in string");
        unsigned digit = static_cast<unsigned>(c - '0');
        // Checked before multiplying, because unsigned arithmetic would wrap silently. At
        // 1844674407370955161 a next digit of 5 still fits, giving the maximum, while 6 is
        // refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::string("number too large to fit in target type");
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace runner
