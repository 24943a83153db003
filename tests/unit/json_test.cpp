/*
 * Feeds text to the JSON parser and checks the tree or the error it gives, then checks which
 * install path is found in such a tree. The parser returns a variant: lookup() needs the tree and
 * throws without one, while error_of() turns either outcome into a string to compare. An extracted
 * path points into the parsed tree, so the tree must stay alive while the path is used; the
 * helpers copy their strings out before it goes.
 */
#include <gtest/gtest.h>

#include <string>

#include "handoff/install_path.h"
#include "handoff/json.h"

namespace {

using handoff::json::parse;
using handoff::json::ParseError;
using handoff::json::Value;

// A manifest that doesn't parse throws rather than giving nullopt; otherwise a typo in a case that
// expects nullopt would go unnoticed.
std::optional<std::string> lookup(std::string_view text) {
    auto parsed = parse(text);
    auto* value = std::get_if<Value>(&parsed);
    if (!value) throw std::runtime_error("test manifest does not parse: " + std::string(text));
    auto result = handoff::extract_install_path(*value);
    if (!result) return std::nullopt;
    return std::string(*result);
}

// The marker for success lets one helper serve three kinds of check: equal to the marker means
// accepted, different means rejected for whatever reason, and equal to a message means rejected
// for that reason.
std::string error_of(std::string_view text) {
    auto parsed = parse(text);
    auto* error = std::get_if<ParseError>(&parsed);
    return error ? error->message : "(parsed)";
}

struct LookupCase {
    const char* why;
    const char* manifest;
    // Nullopt means no path was found; an empty string is a path that is present but empty, and
    // the two must not compare equal.
    std::optional<std::string> expected;
};

// The lookup goes from the plugins object to the key's array, to its first element, to a string
// installPath. A missing or wrongly typed step ends it with nullopt: a second record holding
// "/second" is not tried when the first lacks the field.
TEST(ExtractInstallPath, FollowsExactlyTheFirstRecordOfTheKey) {
    const LookupCase cases[] = {
        {"extra fields are ignored",
         R"({"version":2,"plugins":{"qel@nolvex":[{"installPath":"/path/to/qel","version":"1.8.5"}]}})",
         "/path/to/qel"},
        {"another plugin's record is never used", R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})",
         std::nullopt},
        {"root is an array", R"([{"plugins":{}}])", std::nullopt},
        {"root is a string", R"("plugins")", std::nullopt},
        {"root is null", "null", std::nullopt},
        {"no plugins key", R"({"version":2})", std::nullopt},
        {"plugins is an array", R"({"plugins":[{"qel@nolvex":[{"installPath":"/x"}]}]})", std::nullopt},
        {"empty install list", R"({"plugins":{"qel@nolvex":[]}})", std::nullopt},
        {"install list is an object", R"({"plugins":{"qel@nolvex":{"installPath":"/x"}}})", std::nullopt},
        {"first record lacks installPath, second has it",
         R"({"plugins":{"qel@nolvex":[{"version":"1"},{"installPath":"/second"}]}})", std::nullopt},
        {"first record is not an object", R"({"plugins":{"qel@nolvex":["/x",{"installPath":"/y"}]}})", std::nullopt},
        {"installPath null", R"({"plugins":{"qel@nolvex":[{"installPath":null}]}})", std::nullopt},
        {"installPath number", R"({"plugins":{"qel@nolvex":[{"installPath":7}]}})", std::nullopt},
        {"installPath object", R"({"plugins":{"qel@nolvex":[{"installPath":{}}]}})", std::nullopt},
        {"empty installPath is present", R"({"plugins":{"qel@nolvex":[{"installPath":""}]}})", ""},
        {"plugin key differs in case", R"({"plugins":{"QEL@nolvex":[{"installPath":"/x"}]}})", std::nullopt},
        {"installPath key differs in case", R"({"plugins":{"qel@nolvex":[{"installpath":"/x"}]}})", std::nullopt},
        {"a repeated key keeps its last value",
         R"({"plugins":{"qel@nolvex":[{"installPath":"/first"}]},"plugins":{"qel@nolvex":[{"installPath":"/last"}]}})",
         "/last"},
        {"escapes are decoded", R"({"plugins":{"qel@nolvex":[{"installPath":"C:\\dir\u00e9"}]}})", "C:\\dir\xC3\xA9"},
        {"text kept as is", R"({"plugins":{"qel@nolvex":[{"installPath":"  rel/x  "}]}})", "  rel/x  "},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.manifest), c.expected) << c.why;
}

TEST(ExtractInstallPath, BorrowsFromTheTree) {
    auto parsed = parse(R"({"plugins":{"qel@nolvex":[{"installPath":"/p"}]}})");
    const Value& root = std::get<Value>(parsed);
    auto path = handoff::extract_install_path(root);
    // Walks to the same string by hand, so that the addresses can be compared below. A copy would
    // have equal text but a different data pointer.
    const Value& held = root.as_object()->find("plugins")->as_object()->find("qel@nolvex")->as_array()->front();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->data(), held.as_object()->find("installPath")->as_string()->data());
}

TEST(JsonReader, WhitespaceAndTrailingText) {
    EXPECT_EQ(error_of(" \t\r\n{\"a\":1} \n\r\t"), "(parsed)");
    EXPECT_EQ(error_of("{\"a\":1} x"), "trailing characters");
    EXPECT_EQ(error_of("{\"a\":1}\f"), "trailing characters");  // only four whitespace characters count
    EXPECT_EQ(error_of(""), "EOF while parsing a value");
    EXPECT_EQ(error_of(" \n\t "), "EOF while parsing a value");
    EXPECT_NE(error_of("NOT JSON"), "(parsed)");
}

TEST(JsonReader, ErrorsNameLineAndColumn) {
    auto parsed = parse("{\n  \"a\": 1,\n  \"b\": x\n}");
    const ParseError& error = std::get<ParseError>(parsed);
    // Lines and columns count from 1. On the third line two spaces, the quoted b, the colon and a
    // space fill columns 1 to 7, so the x is at column 8.
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.column, 8u);
    EXPECT_EQ(handoff::json::debug_string(ParseError{"trailing characters", 1, 9}),
              "Error(\"trailing characters\", line: 1, column: 9)");
}

TEST(JsonReader, NestingLimitIs127) {
    auto nested = [](int depth, char open, char close) {
        // Brackets are balanced, so depth alone can make such a text fail: 127 levels parse and
        // 128 do not.
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    EXPECT_EQ(error_of(nested(127, '[', ']')), "(parsed)");
    EXPECT_EQ(error_of(nested(128, '[', ']')), "recursion limit exceeded");
    std::string objects;
    // Objects count toward the same limit as arrays; this text is also complete, with a value in
    // the innermost object.
    for (int i = 0; i < 128; ++i) objects += "{\"k\":";
    objects += "1" + std::string(128, '}');
    EXPECT_EQ(error_of(objects), "recursion limit exceeded");
    // Far deeper input fails at the limit without exhausting the stack.
    EXPECT_EQ(error_of(std::string(1'000'000, '[')), "recursion limit exceeded");
}

TEST(JsonReader, StringsDecodeEscapesAndRejectBadText) {
    // Returns a copy of the string, since the tree it belongs to is destroyed when the lambda
    // returns.
    auto text_of = [](std::string_view json) {
        auto parsed = parse(json);
        return *std::get<Value>(parsed).as_string();
    };
    EXPECT_EQ(text_of(R"("a\"b\\c\/d\b\f\n\r\t")"), "a\"b\\c/d\b\f\n\r\t");
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in
    // UTF-8. Encoding each half by itself would give invalid text.
    EXPECT_EQ(text_of(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(text_of(R"("\uDBFF\uDFFF")"), "\xF4\x8F\xBF\xBF");  // the top of the leading-surrogate range
    EXPECT_EQ(error_of(R"("\uDBFF")"), "unexpected end of hex escape");
    EXPECT_EQ(text_of("\"\xC3\xA9\""), "\xC3\xA9");
    // A leading surrogate with nothing after it counts as an escape cut short, whereas a trailing
    // one that comes first has an error of its own.
    EXPECT_EQ(error_of(R"("\ud83d")"), "unexpected end of hex escape");
    EXPECT_EQ(error_of(R"("\ude00")"), "lone trailing surrogate in hex escape");
    EXPECT_EQ(error_of(R"("\q")"), "invalid escape");
    EXPECT_EQ(error_of("\"a\nb\""), "control character (\\u0000-\\u001F) found while parsing a string");
    EXPECT_EQ(error_of("\"\xFF\""), "invalid unicode code point");
    // These three bytes would encode U+D800. UTF-8 excludes surrogates, so they are refused though
    // their bit pattern looks like a normal three-byte sequence.
    EXPECT_EQ(error_of("\"\xED\xA0\x80\""), "invalid unicode code point");  // encoded surrogate
    EXPECT_EQ(error_of("\"abc"), "EOF while parsing a string");
}

TEST(JsonReader, NumbersFollowTheGrammar) {
    // The number is read out before the temporary parse result is destroyed at the end of the
    // statement.
    auto number_of = [](std::string_view json) { return *std::get<Value>(parse(json)).as_number(); };
    EXPECT_EQ(number_of("-12.5e1"), -125.0);
    EXPECT_EQ(number_of("0"), 0.0);
    // A value too small for a double becomes zero, while one too large, as in the last check, is
    // an error and never infinity.
    EXPECT_EQ(number_of("1e-400"), 0.0);
    EXPECT_EQ(number_of("1E+2"), 100.0);  // a signed exponent is valid; rejecting it would disable the hand-off
    // Covers a leading zero, a missing digit on either side of the point, a lone minus, an empty
    // exponent and a leading plus. Just the rejection is checked, not its message.
    for (const char* bad : {"01", "1.", ".5", "-", "1e", "+1", "1e+"}) EXPECT_NE(error_of(bad), "(parsed)") << bad;
    EXPECT_EQ(error_of("1e400"), "number out of range");
}

TEST(JsonReader, ObjectsKeepTextOrderAndLastValue) {
    auto parsed = parse(R"({"b":1,"a":2,"b":3})");
    const auto& object = *std::get<Value>(parsed).as_object();
    // Must hold before the members are indexed. The second b overwrites the value 1 with 3 but
    // keeps the first one's place, so the order is b, a; a container sorted by key would put a
    // first.
    ASSERT_EQ(object.size(), 2u);
    EXPECT_EQ(object.members()[0].key, "b");
    EXPECT_EQ(*object.members()[0].value.as_number(), 3.0);
    EXPECT_EQ(object.members()[1].key, "a");
    EXPECT_EQ(error_of(R"({"a":1,})"), "trailing comma");
    EXPECT_EQ(error_of(R"([1,])"), "trailing comma");
    EXPECT_EQ(error_of(R"({1:2})"), "key must be a string");
}

TEST(JsonReader, LargeInputParsesInOnePass) {
    std::string big = "[";
    for (int i = 0; i < 200000; ++i) big += "\"item\",";
    // The closing 0 follows the last comma, which would otherwise be a trailing comma error, and
    // brings the count to 200,001.
    big += "0]";
    auto parsed = parse(big);
    ASSERT_TRUE(std::holds_alternative<Value>(parsed));
    EXPECT_EQ(std::get<Value>(parsed).as_array()->size(), 200001u);
}

}  // namespace
