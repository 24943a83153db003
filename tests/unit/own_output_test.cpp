// A failed case's own output, as the JUnit report file and the HTML page
// show it beside the failure blocks: each block cut out once, and only
// where the runner knows it stands in the output.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runner/report/own_output.h"

namespace {

using namespace runner;

std::optional<FailureDetail> failure(std::string block, bool in_output, std::vector<std::string> later = {}) {
    FailureDetail detail{"check failure", "m", std::move(block)};
    detail.block_in_output = in_output;
    detail.later_blocks = std::move(later);
    return detail;
}

TEST(OwnOutput, EachBlockCutOutOnce) {
    const std::string block = "\nthread 'c' panicked at a.cpp:1:1:\nm\n";
    const std::string second = "\nthread 'c' panicked at a.cpp:2:1:\nn\n";
    struct {
        const char* what;
        std::string output;
        std::optional<FailureDetail> failure;
        std::string own;
    } cases[] = {
        {"no failure detail", "printed\n", std::nullopt, "printed\n"},
        {"a block not known to be there", "before" + block, failure(block, false), "before" + block},
        {"an empty block", "printed\n", failure("", true), "printed\n"},
        {"one block, the last of its copies", block + "before" + block + "after", failure(block, true),
         block + "beforeafter"},
        {"one block and nothing else", block, failure(block, true), ""},
        {"a block that is not there after all", "printed\n", failure(block, true), "printed\n"},
        {"two blocks", "a" + block + "b" + second + "c", failure(block, true, {second}), "abc"},
        {"no output", "", failure(block, true), ""},
    };
    for (const auto& c : cases) {
        std::string held;
        const CapturedOutput output(c.output);
        const OwnOutput own = own_output(output, c.failure, held);
        EXPECT_EQ(std::string(own.first) + std::string(own.second), c.own) << c.what;
        EXPECT_EQ(own.empty(), c.own.empty()) << c.what;
    }
}

}  // namespace
