#include "platform/thread_creation.h"

namespace platform {

// Threads are created by the system's own calls, which nothing stands in for.
void inherit_into_new_threads(const ThreadInheritance&) noexcept {}

}  // namespace platform
