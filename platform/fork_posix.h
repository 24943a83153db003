// The runner's own forks (the fork server's), apart from the forks of code
// under test. Internal to the platform library.
#pragma once

#include <sys/types.h>

namespace platform {

// fork(), except that the child does not count as a process forked by code
// under test (in_forked_child stays false there, and the hooks of
// on_fork_child do not run): it is the runner's. Call it only while the
// calling thread is the process's only one.
pid_t fork_of_the_runner() noexcept;

}  // namespace platform
