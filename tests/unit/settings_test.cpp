// The unsigned integer syntax that options and settings share, and how a
// setting is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runner/settings.h"

namespace {

using runner::parse_unsigned;

constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();

// One plus sign and leading zeros are accepted and do not change the value.
TEST(ParseUnsigned, Numbers) {
    struct {
        const char* text;
        std::uint64_t value;
    } cases[] = {
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", max},  // the largest value
    };
    for (const auto& c : cases) {
        auto parsed = parse_unsigned(c.text);
        // ASSERT ends the test before the std::get below could throw on the wrong alternative. The
        // std::get in the message runs only on failure, when the result holds the error text.
        ASSERT_TRUE(std::holds_alternative<std::uint64_t>(parsed)) << c.text << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<std::uint64_t>(parsed), c.value) << c.text;
    }
}

// A lone sign, a second plus and a trailing space all count as invalid digits; nothing is trimmed.
// A minus gives the same error, not one about the range, and only empty input has a message of its
// own.
TEST(ParseUnsigned, Errors) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"1 ", "invalid digit found in string"},
        {"++1", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},  // one above the largest
        // The overflow is found before the character that follows it.
        {"99999999999999999999x", "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_unsigned(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        EXPECT_EQ(std::get<std::string>(parsed), c.error) << c.text;
    }
}

}  // namespace
