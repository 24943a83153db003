// The XML reader that the ending tests read report files with: it must
// accept what a whole report holds and refuse a document cut short.
#include <gtest/gtest.h>

#include "tests/support/xml.h"

namespace {

using support::parse_xml;
using support::XmlElement;

TEST(XmlReader, ReadsElementsAttributesAndText) {
    // One small report holds what the reader must accept together: a declaration, nested elements,
    // entity and character references, CDATA sections, a self-closed element, a comment, and a
    // line break after the root.
    auto parsed = parse_xml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites name=\"s\" tests=\"2\"><testsuite name=\"a &amp; b\" tests=\"2\">"
        "<testcase name=\"x\" time=\"0\"><failure message=\"&lt;m&gt;&#xA;\" type=\"t\"><![CDATA[one <raw>]]>&#xA;"
        "<![CDATA[two]]></failure><system-out><![CDATA[out]]></system-out></testcase>"
        "<testcase name=\"y\"/><!-- a comment -->"
        "</testsuite></testsuites>\n");
    // The message is evaluated only when the assertion fails, which is when the variant holds the
    // error string; on success that std::get would throw.
    ASSERT_TRUE(std::holds_alternative<XmlElement>(parsed)) << std::get<std::string>(parsed);
    const XmlElement& root = std::get<XmlElement>(parsed);
    EXPECT_EQ(root.name, "testsuites");
    EXPECT_EQ(root.attribute("tests"), "2");
    // An absent attribute is nullopt, so it can be told from one that is present but empty.
    EXPECT_EQ(root.attribute("missing"), std::nullopt);
    // The size is asserted before indexing, so a missing element ends the test instead of reading
    // past the end.
    ASSERT_EQ(root.all("testsuite").size(), 1u);
    const XmlElement& suite = *root.all("testsuite")[0];
    EXPECT_EQ(suite.attribute("name"), "a & b");
    ASSERT_EQ(suite.all("testcase").size(), 2u);
    const XmlElement& failure = *suite.all("testcase")[0]->all("failure")[0];
    EXPECT_EQ(failure.attribute("message"), "<m>\n");
    // CDATA, reference and CDATA join into one text: "one <raw>", then the newline from &#xA;,
    // then "two". This is the form xml_cdata gives a text with a line break.
    EXPECT_EQ(failure.text, "one <raw>\ntwo");
    EXPECT_TRUE(suite.all("testcase")[1]->children.empty());
}

// A report cut short anywhere, or otherwise broken, is refused with where.
TEST(XmlReader, RefusesWhatIsNotOneWholeDocument) {
    struct {
        const char* text;
        // A part of the expected error, not all of it; only the rows that name a line check the
        // position.
        const char* why;
    } broken[] = {
        {"", "line 1: no root element"},
        {"<a><b></a>", "</a> closes <b>"},
        {"<a><b></b>", "<a> is never closed"},
        {"<a><![CDATA[x", "unterminated CDATA section"},
        {"<a x=\"1></a>", "'<' in the value of attribute x"},
        {"<a x=1/>", "attribute x not quoted"},
        {"<a x=\"1\" x=\"2\"/>", "attribute x given twice"},
        {"<a>&nbsp;</a>", "unknown entity &nbsp;"},
        {"<a/><b/>", "text after the root element"},
        {"<!DOCTYPE a><a/>", "a document type declaration"},
        {"<a>\n\n</b>", "line 3: </b> closes <a>"},
        {"<a></a x>", "malformed closing tag </a"},
        {"<a>&#xZZ;</a>", "a malformed character reference"},
    };
    for (const auto& b : broken) {
        auto parsed = parse_xml(b.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << b.text;
        EXPECT_NE(std::get<std::string>(parsed).find(b.why), std::string::npos) << b.text << ": " << std::get<std::string>(parsed);
    }
}

}  // namespace
