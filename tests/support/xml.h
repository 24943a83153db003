// A small reader of XML documents, for tests that check that a report file
// is whole and well-formed and read what it says: elements with their
// attributes and text, entities and CDATA sections decoded. Comments,
// processing instructions and the declaration are skipped; a DTD is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace support {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // in document order
    std::vector<XmlElement> children;
    std::string text;  // the character data directly inside it, concatenated

    // The attribute's value; none when the element has no such attribute.
    std::optional<std::string> attribute(std::string_view key) const;
    // The children named `child`, in document order.
    std::vector<const XmlElement*> all(std::string_view child) const;
};

// The document's root element, or why the text is not one well-formed
// document ("line 3: </testcase> closes <failure>").
std::variant<XmlElement, std::string> parse_xml(std::string_view text);

}  // namespace support
