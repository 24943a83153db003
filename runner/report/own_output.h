// A failed case's own output: what it captured, less the failure blocks
// that a report shows apart from it (the JUnit report file's failure
// element, the HTML page's failure blocks), so that a reader sees each
// block once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/case_result.h"

namespace runner {

// The case's own output in at most two pieces, to be read one after the
// other. Both are views into `output`, or into `held` when the blocks had
// to be cut out of a copy (a case that failed more than once): keep both
// alive while the pieces are read.
struct OwnOutput {
    std::string_view first;
    std::string_view second;
    bool empty() const { return first.empty() && second.empty(); }
};

// The whole output when its failure blocks are not known to be in it
// (`FailureDetail::block_in_output`), else the output without them; with
// one block (the common case) the two pieces around it, without a copy.
OwnOutput own_output(const CapturedOutput& output, const std::optional<FailureDetail>& failure, std::string& held);

}  // namespace runner
