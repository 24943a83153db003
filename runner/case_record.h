// A case's record as bytes: how a case run in a child process (isolation
// mode) hands its verdict back to the run, over the child's report pipe.
// The format is private to one build of the runner: fields in a fixed
// order, each its length and bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case_result.h"
#include "runner/case_state.h"

namespace runner {

// The outcome, times and failure detail of `record` (not its output, which
// the parent reads from the child's streams).
std::string encode_record(const CompletedCase& record);

// The record encoded for `desc`; nullopt when `bytes` are not one whole
// record (the child ended before it wrote it whole, or wrote more).
std::optional<CompletedCase> decode_record(std::string_view bytes, const TestCase& desc);

// A failure of a case that expects the end of its process, handed on as it
// happens, ahead of the record: the process may end, as the case expects,
// before the case ends and writes its record.
std::string encode_early_failure(const RecordedFailure& failure);

// What a case's process wrote on its report pipe: the failures it handed
// on as they happened, then its record, when it wrote that whole.
struct ChildReport {
    std::vector<FailureDetail> early_failures;
    std::optional<CompletedCase> record;
};
ChildReport read_child_report(std::string_view bytes, const TestCase& desc);

}  // namespace runner
