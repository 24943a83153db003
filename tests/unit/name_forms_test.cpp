// The forms a case name takes for CTest and for report file names: each
// keeps ordinary names as they are, and no two names share a form.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runner/name_forms.h"

namespace {

using namespace runner;

TEST(TestNameForm, EncodesOnlyWhatCTestCannotCarry) {
    struct {
        std::string name, form;
    } cases[] = {
        {"adds_up", "adds_up"},
        {"module::nested", "module::nested"},
        {"--list", "--list"},
        {"[x] ]==] \\ $x \" #", "[x] ]==] \\ $x \" #"},  // a bracket argument carries these
        {" spaced out ", " spaced out "},
        {"gr\xC3\xBC\xC3\x9F" "t", "gr\xC3\xBC\xC3\x9F" "t"},  // UTF-8 beyond ASCII stays
        {"a;b", "a%3Bb"},
        {"100%", "100%25"},  // the escape itself, so that "a%3Bb" keeps a form of its own
        {"a%3Bb", "a%253Bb"},
        {"new\nline\ttab\r", "new%0Aline%09tab%0D"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"del\x7F", "del%7F"},
        {"\x1F \x7E", "%1F \x7E"},  // the edges of what stays: space and '~' do
        {"bad\xFF" "byte", "bad%FFbyte"},
        {"cut \xC3", "cut %C3"},                 // a character cut short
        {"surrogate \xED\xA0\x80", "surrogate %ED%A0%80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_name_form(c.name), c.form) << c.form;
        EXPECT_EQ(decode_test_name_form(c.form), c.name) << c.form;
    }
}

// Every byte, alone and beside others, reads back as it was.
TEST(TestNameForm, EveryByteReadsBack) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string name = "a" + std::string(1, static_cast<char>(byte)) + "%" + std::string(1, static_cast<char>(byte));
        EXPECT_EQ(decode_test_name_form(test_name_form(name)), name) << byte;
    }
}

TEST(TestNameForm, DecodingRefusesABrokenEscape) {
    for (const char* form : {"%", "a%", "a%4", "%4G", "%G4", "%4g", "%g4", "%%41", "%4/", "%4:", "%4@", "%4`"})
        EXPECT_EQ(decode_test_name_form(form), std::nullopt) << form;
    // Either case of hex digits, the ends of each range included.
    EXPECT_EQ(decode_test_name_form("%4a%4A"), "JJ");
    EXPECT_EQ(decode_test_name_form("%6f%6F%30%39%af%AF"), "oo09\xaf\xaf");
    EXPECT_EQ(decode_test_name_form("%f0%F0%a0%A0%90"), "\xf0\xf0\xa0\xa0\x90");
}

TEST(FileNameForm, ReadableAndNeverShared) {
    struct {
        std::string name, form;
    } cases[] = {
        {"adds_up", "adds_up"},
        {"prefix.case-1", "prefix.case-1"},
        {"a::b", "a%3A%3Ab"},
        {"a__b", "a__b"},
        {"a%3A%3Ab", "a%253A%253Ab"},
        {"dir/case", "dir%2Fcase"},
        {"back\\slash", "back%5Cslash"},
        {"a b", "a%20b"},
        {"<>:\"|?*", "%3C%3E%3A%22%7C%3F%2A"},
        {"gr\xC3\xBC\xC3\x9F" "t", "gr\xC3\xBC\xC3\x9F" "t"},
        {"bad\xFF", "bad%FF"},
        {"new\nline", "new%0Aline"},
        // What stays, and its neighbours on either side, which do not.
        {"AZaz09._-", "AZaz09._-"},
        {"@[`{/:", "%40%5B%60%7B%2F%3A"},
    };
    std::set<std::string> forms;
    for (const auto& c : cases) {
        EXPECT_EQ(file_name_form(c.name), c.form) << c.name;
        forms.insert(file_name_form(c.name));
    }
    EXPECT_EQ(forms.size(), std::size(cases));  // no two of the names above share a file
}

TEST(CmakeBracket, TextEndsWhereTheArgumentEnds) {
    struct {
        std::string text, argument;
    } cases[] = {
        {"plain", "[=[plain]=]"},
        {"", "[=[]=]"},
        {"a]=]b", "[==[a]=]b]==]"},
        {"a]==]b]=]", "[===[a]==]b]=]]===]"},
        // A text that ends in "]" and '=' would close early against "]=]".
        {"a]", "[=[a]]=]"},
        {"a]=", "[==[a]=]==]"},
        // The newline right after the opening bracket is dropped by CMake.
        {"\nx", "[=[\n\nx]=]"},
        {"x\n", "[=[x\n]=]"},
    };
    for (const auto& c : cases) EXPECT_EQ(cmake_bracket(c.text), c.argument) << c.text;
}

TEST(ListingEscape, NoFieldHoldsATabOrALineBreak) {
    struct {
        std::string text, escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
        {std::string("\0\x1b\x7F", 3), "\\x00\\x1b\\x7f"},
        {"bad\xFF", "bad\\xff"},
        {"gr\xC3\xBC\xC3\x9F" "t", "gr\xC3\xBC\xC3\x9F" "t"},
        {"key=value", "key=value"},
    };
    for (const auto& c : cases) EXPECT_EQ(listing_escape(c.text), c.escaped) << c.escaped;
}

}  // namespace
