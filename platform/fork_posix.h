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

// Keeps the calling process, which runs one thread, on the processor it
// runs on, for a fork server that serves one child at a time: it then forks
// on one processor only, so that a fork has no other processor's address
// translations to flush, and each child starts beside the server, which
// waits. Nothing happens where the system cannot tell or do it.
void hold_to_this_processor() noexcept;

// In a child forked since, the processors that the process had before
// hold_to_this_processor; nothing without a hold.
void give_back_the_processors() noexcept;

}  // namespace platform
