// A case's output after the case: one copy however many hold it, and the
// head that a failed try keeps when the case runs again.
#include <gtest/gtest.h>

#include <string>

#include "runner/captured_output.h"

namespace {

using runner::CapturedOutput;

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(CapturedOutput, CopiesShareTheBytes) {
    CapturedOutput output(std::string(1000, 'x'));
    CapturedOutput copy = output;
    // Both objects are alive here, so equal addresses mean one shared buffer; comparing the text
    // would also pass for a second copy.
    EXPECT_EQ(copy.view().data(), output.view().data());
    EXPECT_EQ(copy.size(), 1000u);
    EXPECT_TRUE(CapturedOutput().empty());
    EXPECT_TRUE(CapturedOutput(std::string()).empty());
}

TEST(CapturedOutput, HeadKeepsWhatFitsAndSaysWhatWasCut) {
    const std::string lines = numbered_lines(150);
    std::string first_hundred;
    for (int i = 0; i < 100; ++i) first_hundred += "line " + std::to_string(i) + "\n";
    const std::string rest = lines.substr(first_hundred.size());
    struct {
        const char* why;
        std::string output;
        std::size_t max_lines, max_bytes;
        std::string head;
    } cases[] = {
        {"within both limits", numbered_lines(100), 100, 65536, numbered_lines(100)},
        {"no newline at the end", "a\nb", 2, 65536, "a\nb"},
        {"over the line limit", lines, 100, 65536,
         first_hundred + "[" + std::to_string(rest.size()) + " more bytes (50 lines) of this try's output not kept]\n"},
        {"one long line over the byte limit", std::string(100, 'y'), 100, 40,
         std::string(40, 'y') + "\n[60 more bytes (1 lines) of this try's output not kept]\n"},
        {"the byte limit inside a line", "abc\ndefgh\nij", 100, 6,
         "abc\nde\n[6 more bytes (2 lines) of this try's output not kept]\n"},
        {"nothing", "", 100, 65536, ""},
    };
    // A cut inside a line gets a newline before the notice, one after a newline does not. An
    // unfinished line counts as a line: "abc\ndefgh\nij" cut at 6 bytes leaves "fgh\nij", which is
    // 6 bytes and 2 lines.
    for (const auto& c : cases) {
        CapturedOutput output(c.output);
        CapturedOutput head = output.head(c.max_lines, c.max_bytes);
        EXPECT_EQ(head.view(), c.head) << c.why;
        // What fits is shared, not copied.
        if (c.head == c.output) {
            // Reached by the rows that lose nothing, the empty output among them.
            EXPECT_EQ(head.view().data(), output.view().data()) << c.why;
        }
    }
}

}  // namespace
