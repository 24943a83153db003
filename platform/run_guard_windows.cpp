// No guard on Windows: a discovered test's process runs its case itself, as
// before, and its exit code stands.
#include "platform/run_guard.h"

namespace platform {

std::optional<GuardedRunEnd> guard_the_run() { return std::nullopt; }

void hand_verdict() noexcept {}

void remove_if_unheard(const std::string&) {}

}  // namespace platform
