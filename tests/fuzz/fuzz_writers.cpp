// The JSON and XML writers: their output reads back to the decoded input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "handoff/json.h"
#include "runner/text.h"

namespace {

// Reads back a sequence of CDATA sections and &#xA; references.
bool read_cdata(std::string_view xml, std::string& text) {
    // Plain text between the two accepted forms is an error; empty input reads as empty text.
    while (!xml.empty()) {
        if (xml.starts_with("&#xA;")) {
            text += '\n';
            xml.remove_prefix(5);
        } else if (xml.starts_with("<![CDATA[")) {
            // The opening marker is 9 bytes and holds no ']', so the match is at 9 or later and
            // end - 9 cannot wrap: an empty section has end == 9.
            auto end = xml.find("]]>");
            if (end == std::string_view::npos) return false;
            text.append(xml.substr(9, end - 9));
            xml.remove_prefix(end + 3);
        } else {
            return false;
        }
    }
    return true;
}

// Undoes the entities listed below and traps on a raw '<', quote or newline, and on an unclosed or
// other entity.
std::string read_attribute(std::string_view xml) {
    std::string text;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] != '&') {
            if (xml[i] == '<' || xml[i] == '"' || xml[i] == '\n') __builtin_trap();
            text += xml[i];
            continue;
        }
        auto end = xml.find(';', i);
        if (end == std::string_view::npos) __builtin_trap();
        std::string_view entity = xml.substr(i, end - i + 1);
        if (entity == "&amp;") text += '&';
        else if (entity == "&lt;") text += '<';
        else if (entity == "&gt;") text += '>';
        else if (entity == "&quot;") text += '"';
        else if (entity == "&#xA;") text += '\n';
        else __builtin_trap();
        // Stops on the semicolon; the loop's own increment steps past it.
        i = end;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string text = runner::decode_utf8_lossy(input);

    // The escaper's result carries no quotes of its own, so they are added to form a complete JSON
    // string.
    auto parsed = handoff::json::parse("\"" + runner::json_escape(text) + "\"");
    auto* value = std::get_if<handoff::json::Value>(&parsed);
    if (!value || !value->as_string() || *value->as_string() != text) __builtin_trap();

    // Both XML forms must read back to this escaped text, while the JSON check above compares with
    // the decoded text itself.
    const std::string visible = runner::xml_visible_escape(text);
    std::string back;
    if (!read_cdata(runner::xml_cdata(text), back) || back != visible) __builtin_trap();
    if (read_attribute(runner::xml_attribute(text)) != visible) __builtin_trap();
    return 0;
}
