// Whose a thread is that carries no case (a plain std::thread, a pool's
// worker, a library's thread): the case whose thread made it, directly or
// through threads of its own, or the case that ran alone when it was made.
// Known only where the platform shows thread creation
// (platform/thread_creation.h).
#pragma once

#include <memory>

#include "runner/case_state.h"

namespace runner {

// From now on every new thread notes whose it is. Once per process; call
// before the first case starts.
void watch_thread_lineage() noexcept;

// The case that the calling thread belongs to by its lineage; null when it
// belongs to none or the system does not tell. The case may have ended (its
// state then takes nothing).
std::shared_ptr<CaseState> case_of_thread_lineage() noexcept;

}  // namespace runner
