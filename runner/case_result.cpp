/*
 * Picks an ignored case's reason; the view may point into `result`, which must outlive it.
 */
#include "runner/case_result.h"

namespace runner {

std::optional<std::string_view> ignore_reason(const CompletedCase& result) {
    if (!result.outcome.message.empty()) return result.outcome.message;
    return result.desc->ignore_message;
}

}  // namespace runner
