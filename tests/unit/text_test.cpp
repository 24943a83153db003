#include <gtest/gtest.h>

#include <algorithm>

#include "runner/text.h"

namespace {

using namespace runner;

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, OneReplacementPerMaximalIllFormedSubsequence) {
    struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", fffd},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82", fffd},                     // truncated three-byte sequence: one replacement
        {"\xE2\x82x", fffd + "x"},
        {"\xF0\x9F\x98", fffd},
        {"\xC0\xAF", fffd + fffd},              // overlong: lead byte never valid
        {"\xED\xA0\x80", fffd + fffd + fffd},   // surrogate: ED A0 is ill-formed after ED
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in.size();
}

TEST(Utf8, ValidOnlyWhenNothingIsReplaced) {
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},        {"plain", true},   {"\xC3\xA9", true},      {"\xF0\x9F\x98\x80", true},
        {"\xFF", false},   {"a\xC3", false},  {"\xED\xA0\x80", false}, {"\xC0\xAF", false},
        {"\xF4\x90\x80\x80", false},          {"ok\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text.size();
}

// What a streaming writer hands over, piece by piece.
struct Received {
    std::string text;
    std::size_t pieces = 0;
    std::size_t largest = 0;

    TextSink sink() {
        return [this](std::string_view piece) {
            text += piece;
            ++pieces;
            largest = std::max(largest, piece.size());
        };
    }
};

// A large output is handed over in pieces of bounded size, never whole, and
// the pieces make the same text as the whole-string forms.
TEST(Streaming, LargeTextArrivesInBoundedPieces) {
    std::string large;
    for (int i = 0; i < 30000; ++i) large += "line \"" + std::to_string(i) + "\" ]]> <? \xC3\xA9 \xFF\x01\n";
    ASSERT_GT(large.size(), 512u * 1024);
    constexpr std::size_t bound = 64 * 1024 + 64;

    Received json, cdata, lossy, page;
    json_escape_to(large, json.sink());
    xml_cdata_to(large, {}, cdata.sink());
    decode_utf8_lossy_to(large, lossy.sink());
    html_escape_to(large, page.sink());
    EXPECT_EQ(json.text, json_escape(large));
    EXPECT_EQ(cdata.text, xml_cdata(large));
    EXPECT_EQ(lossy.text, decode_utf8_lossy(large));
    EXPECT_EQ(page.text, html_escape(large));
    for (const Received* r : {&json, &cdata, &lossy, &page}) {
        EXPECT_GT(r->pieces, 8u);
        EXPECT_LE(r->largest, bound);
    }
}

// Two pieces read as one text, wherever the cut falls: inside "]]>", "<?",
// a line break or a UTF-8 sequence. The pieces lie apart in memory, as the
// parts of an output around a cut-out block do.
TEST(Streaming, CdataOfTwoPiecesIsThatOfTheirJoin) {
    for (const std::string text : {"a]]>b<?c\n\n\xC3\xA9\xE2\x82\xAC\xFF\x01d\n]]\n<", "x]]", "<", "]]>"}) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string first = text.substr(0, cut), second = text.substr(cut);
            Received r;
            xml_cdata_to(first, second, r.sink());
            EXPECT_EQ(r.text, xml_cdata(text)) << text << " cut at " << cut;
        }
    }
}

// Nothing past the end of the text is read: a text that ends in "]]" or
// "<" is not taken for the start of "]]>" or "<?" by the bytes after it.
TEST(Streaming, CdataReadsNothingPastTheText) {
    const std::string_view memory = "x]]>y<?";
    EXPECT_EQ(xml_cdata(memory.substr(0, 3)), "<![CDATA[x]]]]>");
    EXPECT_EQ(xml_cdata(memory.substr(4, 2)), "<![CDATA[y<]]>");
    Received r;
    xml_cdata_to(memory.substr(0, 1), memory.substr(1, 2), r.sink());
    EXPECT_EQ(r.text, "<![CDATA[x]]]]>");
}

TEST(Decimal, MillisecondsWithoutTrailingZeros) {
    struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0"}, {0.0004, "0"}, {0.0005001, "0.001"}, {0.3456, "0.346"}, {1.5, "1.5"}, {2, "2"}, {0.1, "0.1"},
        {12345.6789, "12345.679"}, {-1, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(millisecond_decimal(c.seconds), c.text) << c.seconds;
}

// The length of the character at a position, or 0 where no well-formed
// character starts.
TEST(Utf8SequenceLength, ByPosition) {
    struct {
        std::string bytes;
        std::size_t at, length;
    } cases[] = {
        {"a", 0, 1},
        {"\x7F", 0, 1},
        {"x\xC3\xA9", 1, 2},
        {"\xE2\x82\xAC", 0, 3},
        {"\xF0\x9F\x98\x80", 0, 4},
        {"\xC3\xA9", 1, 0},        // a continuation byte starts nothing
        {"\xFF", 0, 0},
        {"\xC3", 0, 0},             // cut short
        {"\xED\xA0\x80", 0, 0},     // a surrogate
        {"\xC0\xAF", 0, 0},         // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.bytes, c.at), c.length) << c.bytes.size() << " " << c.at;
}

TEST(JsonEscape, ByteTable) {
    EXPECT_EQ(json_escape("\"\\\b\t\n\f\r"), "\\\"\\\\\\b\\t\\n\\f\\r");
    EXPECT_EQ(json_escape(std::string("\x00\x0B\x1F\x7F", 4)), "\\u0000\\u000b\\u001f\\u007f");
    EXPECT_EQ(json_escape("\xC3\xA9 plain"), "\xC3\xA9 plain");  // non-ASCII copied unchanged
    // Invalid UTF-8 cannot stand in JSON: replaced, whoever calls.
    EXPECT_EQ(json_escape("a\xFF\xC3\x28"), "a\xEF\xBF\xBD\xEF\xBF\xBD(");
}

// A page shows the text as it was: markup characters as references, the
// controls it cannot show as visible escapes, every other byte of UTF-8
// text as it is, and what is not UTF-8 replaced.
TEST(HtmlEscape, ByCharacter) {
    EXPECT_EQ(html_escape("<b a=\"1\">&'</b>"), "&lt;b a=&quot;1&quot;&gt;&amp;&#39;&lt;/b&gt;");
    EXPECT_EQ(html_escape("tab\tline\ncr\r"), "tab\tline\ncr\r");
    EXPECT_EQ(html_escape(std::string("\x00\x1b[31m\x7f", 7)), "\\u{0}\\u{1b}[31m\\u{7f}");
    EXPECT_EQ(html_escape("\xC2\x85 \xC2\xA0"), "\\u{85} \xC2\xA0");  // C1 controls too, not what follows them
    EXPECT_EQ(html_escape("\xC3\xA9 \xE2\x9C\x93"), "\xC3\xA9 \xE2\x9C\x93");
    EXPECT_EQ(html_escape("a\xFF<\xC3"), "a\xEF\xBF\xBD&lt;\xEF\xBF\xBD");
}

TEST(ShortestDecimal, RoundTripsWithoutExponent) {
    EXPECT_EQ(shortest_decimal(1.0), "1");
    EXPECT_EQ(shortest_decimal(1.5), "1.5");
    EXPECT_EQ(shortest_decimal(0.0), "0");
    EXPECT_EQ(shortest_decimal(0.1), "0.1");
    EXPECT_EQ(shortest_decimal(1e-7), "0.0000001");
    EXPECT_EQ(shortest_decimal(123456.789), "123456.789");
}

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(quoted("a\"b\\c\n\t\x1b"), "\"a\\\"b\\\\c\\n\\t\\u{1b}\"");
}

TEST(Xml, CdataTransformationsInOrder) {
    EXPECT_EQ(xml_cdata("abc\n"), "<![CDATA[abc]]>&#xA;<![CDATA[]]>");
    EXPECT_EQ(xml_cdata("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>");
    EXPECT_EQ(xml_cdata("<?x"), "<![CDATA[<]]><![CDATA[?x]]>");
    EXPECT_EQ(xml_cdata("\na"), "<![CDATA[]]>&#xA;<![CDATA[a]]>");  // the enclosing section is never dropped
    EXPECT_EQ(xml_cdata("a\n\nb"), "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>");
    // Output that ends a line with "<![CDATA[" keeps it.
    EXPECT_EQ(xml_cdata("<![CDATA[\nx"), "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[x]]>");
}

TEST(Xml, CharactersXmlCannotCarryBecomeVisibleEscapes) {
    EXPECT_EQ(xml_cdata(std::string("\x1b[31mred\x00", 9)), "<![CDATA[\\u{1b}[31mred\\u{0}]]>");
    EXPECT_EQ(xml_attribute("a&<>\"\n\x01"), "a&amp;&lt;&gt;&quot;&#xA;\\u{1}");
    EXPECT_EQ(xml_visible_escape("\xEF\xBF\xBE"), "\\u{fffe}");
    EXPECT_EQ(xml_visible_escape("tab\tcr\r"), "tab\tcr\r");  // allowed characters stay
}

// The report files' text: one text node, newlines kept as they are, every
// byte beyond ASCII a character reference, so that a reader that guesses the
// encoding from the bytes finds only ASCII.
TEST(Xml, AsciiTextByCharacter) {
    struct {
        std::string in, text, attribute;
    } rows[] = {
        {"a\nb\n", "a\nb\n", "a&#xA;b&#xA;"},
        {"]]> <? & \"", "]]&gt; &lt;? &amp; \"", "]]&gt; &lt;? &amp; &quot;"},
        {"tab\tcr\r", "tab\tcr&#xD;", "tab&#x9;cr&#xD;"},
        {"bad:\xFF\xFE", "bad:&#xFFFD;&#xFFFD;", "bad:&#xFFFD;&#xFFFD;"},
        {fffd, "&#xFFFD;", "&#xFFFD;"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "&#xE9;&#x20AC;&#x1F600;", "&#xE9;&#x20AC;&#x1F600;"},
        {std::string("\x1b[0m\x00\x7f", 6), "\\u{1b}[0m\\u{0}&#x7F;", "\\u{1b}[0m\\u{0}&#x7F;"},
        {"\xEF\xBF\xBE", "\\u{fffe}", "\\u{fffe}"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(xml_ascii_text(row.in), row.text) << row.in;
        EXPECT_EQ(xml_ascii_attribute(row.in), row.attribute) << row.in;
    }
}

// Two pieces read as one text wherever the cut falls, inside a UTF-8
// sequence or an ill-formed one too; and a large text arrives in pieces.
TEST(Streaming, AsciiTextOfTwoPiecesIsThatOfTheirJoin) {
    const std::string text = "a]]>\r\n\xC3\xA9\xE2\x82\xAC\xE2\x82\xFF\x01&<";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Received r;
        xml_ascii_text_to(text.substr(0, cut), text.substr(cut), r.sink());
        EXPECT_EQ(r.text, xml_ascii_text(text)) << "cut at " << cut;
    }
    std::string large;
    for (int i = 0; i < 30000; ++i) large += "line \xC3\xA9 <" + std::to_string(i) + ">\n";
    Received r;
    xml_ascii_text_to(large, {}, r.sink());
    EXPECT_EQ(r.text, xml_ascii_text(large));
    EXPECT_GT(r.pieces, 8u);
    EXPECT_LE(r.largest, 64u * 1024 + 64);
    EXPECT_TRUE(std::all_of(r.text.begin(), r.text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

}  // namespace
