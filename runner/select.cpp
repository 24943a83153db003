/*
 * Narrows the case table to what one run takes, and creates the shard status file. Name-based
 * checks come first, then the should-panic and ignored checks on each case. The shard split runs
 * last, over the finished list, so shard sizes differ by at most one.
 */
#include "runner/select.h"

#include <algorithm>

#include "platform/file.h"
#include "runner/errors.h"
#include "runner/settings.h"

namespace runner {

namespace {

bool matches(std::string_view name, const std::string& filter, bool exact) {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

// False for an empty list: no skip filters skip nothing, while the caller must test for empty
// filters itself.
bool any_matches(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    return std::any_of(filters.begin(), filters.end(), [&](const std::string& f) { return matches(name, f, exact); });
}

}  // namespace

Selection select_cases(const RunOptions& options, std::span<const TestCase> table) {
    Selection s;
    s.cases.reserve(table.size());
    for (const TestCase& desc : table) {
        if (!options.filters.empty() && !any_matches(desc.name, options.filters, options.exact)) continue;
        if (options.build_filter && !options.build_filter->selects(desc.name, options.exact)) continue;
        if (any_matches(desc.name, options.skip, options.exact)) continue;
        if (options.expression_filter && !options.expression_filter->selects(desc)) continue;
        // Counted before the should-panic, ignored and shard steps, so it can exceed the number of
        // cases returned.
        ++s.named;
        if (options.exclude_should_panic && desc.expected_failure.kind != ExpectedFailure::Kind::no) continue;
        TestCase copy = desc;
        switch (options.ignored) {
        case IgnoredMode::run_all:
            copy.ignore = false;
            break;
        case IgnoredMode::ignored_only:
            if (!copy.ignore) continue;
            copy.ignore = false;
            break;
        case IgnoredMode::non_ignored_only:
            // Ignored cases stay in the list with their flag set, and so do not count as filtered
            // out.
            break;
        }
        s.cases.push_back(copy);
    }
    if (options.shard) {
        // Round-robin by position, so every machine splits the same list the
        // same way and the shards together take each case exactly once.
        std::size_t position = 0;
        // With total 3 and index 1, positions 1, 4 and 7 stay. The total must not be zero.
        std::erase_if(s.cases, [&](const TestCase&) { return position++ % options.shard->total != options.shard->index; });
    }
    s.filtered_out = table.size() - s.cases.size();
    return s;
}

void acknowledge_sharding(const std::optional<std::string>& status_file) {
    if (!status_file || status_file->empty()) return;
    int error = 0;
    int fd = platform::open_for_writing(*status_file, error);
    if (fd < 0)
        throw RunStop("error: cannot create the shard status file " + *status_file + " (" +
                      std::string(setting::convention::shard_status_file) + "): " + platform::os_error_text(error));
    // Nothing is written: the file's existence is the whole message.
    platform::close_fd(fd);
}

}  // namespace runner
