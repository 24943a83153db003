// The build systems' premature-exit check (TEST_PREMATURE_EXIT_FILE): the
// file exists while the run runs, so that a process that ends without the
// runner (an _exit or exec in a case) leaves it behind.
#pragma once

#include <optional>
#include <string>

namespace runner {

class PrematureExitMarker {
public:
    // Creates the file (empty, truncated if it was there) when a path is
    // given. Throws RunStop, naming the path and the setting, when it
    // cannot be created.
    explicit PrematureExitMarker(const std::optional<std::string>& path);
    // The run ends through the runner: the file is removed.
    ~PrematureExitMarker();
    PrematureExitMarker(const PrematureExitMarker&) = delete;
    PrematureExitMarker& operator=(const PrematureExitMarker&) = delete;

private:
    std::optional<std::string> path_;
};

}  // namespace runner
