// The build systems' premature-exit check (TEST_PREMATURE_EXIT_FILE): the
// file exists while the run runs, so that a process that ends without the
// runner (an _exit or exec in a case) leaves it behind.
#pragma once

#include <optional>
#include <string>

#include "runner/shutdown.h"

namespace runner {

class PrematureExitMarker {
public:
    // Creates the file (empty, truncated if it was there) when a path is
    // given, and leaves its removal to `scope`'s ending, which removes it
    // however the runner ends the run (on a thread other than the run's
    // own too, where nothing here is destroyed). Throws RunStop, naming the
    // path and the setting, when it cannot be created.
    PrematureExitMarker(const std::optional<std::string>& path, shutdown::RunScope& scope);
    PrematureExitMarker(const PrematureExitMarker&) = delete;
    PrematureExitMarker& operator=(const PrematureExitMarker&) = delete;
};

}  // namespace runner
