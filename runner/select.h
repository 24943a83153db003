// Which cases of the table a run or a listing takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/case.h"
#include "runner/options.h"

namespace runner {

struct Selection {
    std::vector<TestCase> cases;  // copies, in table order
    std::size_t filtered_out = 0;
    // How many cases the names chose: those that the filters (or the build
    // system's filter), the skip filters and the selection expression kept.
    std::size_t named = 0;
};

// Applies filters (or the build system's filter), skip filters, the
// selection expression, exclude-should-panic and the ignored mode, then
// keeps the run's shard; the cases of other shards count as filtered out.
Selection select_cases(const RunOptions& options, std::span<const TestCase> table);

// Tells the build system that asked for shards, by creating its status file
// (when it named one), that this runner honours them. Throws RunStop when the
// file cannot be created.
void acknowledge_sharding(const std::optional<std::string>& status_file);

}  // namespace runner
