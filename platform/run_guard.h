// A process that stands guard over the run it forks, for a run that is
// judged by its process's status alone (a test that the build system
// registered one case at a time): a case that ends the process by itself
// (`_exit(0)`, a kill) must not leave a status that reads as the runner's.
// The run hands its verdict as its ending's last step; the guard tells a
// run that did from one that ended without the runner.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace platform {

// How the guarded run ended: its process's end, and whether the run had
// handed its verdict before.
struct GuardedRunEnd {
    SpawnResult end;  // exit_code and signalled only
    bool verdict_handed = false;
    // The files that the run asked to be removed if it ended without its
    // verdict (remove_if_unheard), that it left behind.
    std::vector<std::string> left_behind;
};

// Forks the process that goes on with the run and, in this one, waits for
// it to end, passing on each interrupt request that comes meanwhile
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
// SIGVTALRM, SIGPROF), and returns how it ended. The run's process keeps
// standard input and output, and ends with the guard (Linux: it is killed
// when the guard dies). In the run's process: nothing. Nothing too (the run
// goes on unguarded) where the system has no fork or the fork or its shared
// memory fails. Call it only while the calling thread is the process's only one.
std::optional<GuardedRunEnd> guard_the_run();

// The run's ending, as its very last step: tells the guard that the runner
// chose how the process ends. What the run tells its guard is in memory
// that the two share, so that no case can take it away by closing a
// descriptor. Nothing in an unguarded process, and in a child that code
// under test forked. Async-signal-safe.
void hand_verdict() noexcept;

// A file that the run creates and removes itself, such as a report's
// temporary file: the guard removes it if the run ends without its verdict.
// Not in a signal handler; nothing where hand_verdict would do nothing, and
// for paths past the room kept for them (16 KiB).
void remove_if_unheard(const std::string& path);

}  // namespace platform
