// A case's record as a file: how a case run in a child process (isolation
// mode) hands its verdict back to the run. The format is private to one
// build of the runner: fields in a fixed order, each its length and bytes.
#pragma once

#include <filesystem>
#include <optional>

#include "runner/events.h"

namespace runner {

// Writes the outcome, times and failure detail of `record` (not its output,
// which the parent reads from the child's streams). 0 or the error.
int write_record_file(const std::filesystem::path& file, const CompletedCase& record);

// The record written for `desc`; nullopt when the file is missing or cut
// short (the child ended before it wrote it whole).
std::optional<CompletedCase> read_record_file(const std::filesystem::path& file, const TestCase& desc);

}  // namespace runner
