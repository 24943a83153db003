// The claims of the checks that compare texts, and the form every claim's
// message takes. Out of line, so that a check costs little to compile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

// A claim that did not hold, before its message is added: the message reads
// "assertion CLAIM failed[: M]" and then the details (each on a line of its
// own, starting with a newline).
struct Claim {
    std::string claim;
    std::string details;
};

// "assertion " + claim + " failed", ": " + M when there is a message, and
// the details.
std::string claim_message(const Claim& claim, std::optional<std::string> message = std::nullopt);

enum class TextRelation { contains, starts_with, ends_with, matches };

// Whether `text` contains `part`, starts or ends with it, or has a match of
// the ECMAScript regular expression `part` somewhere; empty when it holds.
// The claim quotes both source texts ("`output` contains `"ready"`"), the
// details show both texts: "\n  left: TEXT\n right: PART". A pattern that is
// no regular expression fails with "\n error: " and why.
std::optional<Claim> text_relation(TextRelation relation, std::string_view text_source, std::string_view part_source,
                                   std::string_view text, std::string_view part);

// Empty when the texts are equal. Otherwise the claim "`L == R`" with both
// texts, then where they first differ: its line and column (from 1, the
// column in characters), that line of each text and a caret under the
// first character that differs. A long line is shown around the difference.
std::optional<Claim> text_difference(std::string_view left_source, std::string_view right_source,
                                     std::string_view left, std::string_view right);

}  // namespace runner
