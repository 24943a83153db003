/*
 * Leaves failure blocks out of captured output: one block is skipped by two views around it,
 * several are erased from a copy in the caller's `held`.
 */
#include "runner/report/own_output.h"

namespace runner {

OwnOutput own_output(const CapturedOutput& output, const std::optional<FailureDetail>& failure, std::string& held) {
    if (output.empty()) return {};
    const std::string_view all = output.view();
    if (!failure || !failure->block_in_output || failure->block.empty()) return {all, {}};
    if (failure->later_blocks.empty()) {
        // The last match is cut, so equal text printed earlier stays. Output "abXcd" with block
        // "X" gives "ab" and "cd".
        const auto at = all.rfind(failure->block);
        if (at == std::string_view::npos) return {all, {}};
        return {all.substr(0, at), all.substr(at + failure->block.size())};
    }
    held.assign(all);
    auto remove = [&held](const std::string& block) {
        if (block.empty()) return;
        if (auto at = held.rfind(block); at != std::string::npos) held.erase(at, block.size());
    };
    remove(failure->block);
    for (const std::string& block : failure->later_blocks) remove(block);
    return {held, {}};
}

}  // namespace runner
