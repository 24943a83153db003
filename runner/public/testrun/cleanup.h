// Clean-up that code under test registers for a run that ends early: the
// scratch directories a case holds, the process groups it launched. When a
// run is interrupted, a case calls exit or crashes, or abandoned cases run
// out of time, the run's ending does this work after every report is
// complete, so that nothing is left behind. The registry knows nothing of
// reports.
#pragma once

#include <cstdint>
#include <functional>

namespace runner {

// Registers `action` to run if the run ends early, or, registered for every
// ending, however the run ends; unregistered (without running) when the
// handle is destroyed or released. Actions run on the ending's thread, after
// the reports are complete, at most once, while the code that registered
// them may still be running: they must tolerate work that is already done.
// A pass over them waits for one under way to end, but only a few seconds:
// an action that hangs does not hold back the rest of an ending.
class Cleanup {
public:
    enum class When {
        // What a case holds and releases itself when it ends (a scratch
        // directory, a launched program).
        early_ending,
        // What the run shares between its cases and tears down once the run
        // is over, also when it completes (a server made for many cases).
        every_ending,
    };

    Cleanup() = default;
    explicit Cleanup(std::function<void()> action, When when = When::early_ending);
    Cleanup(Cleanup&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    Cleanup& operator=(Cleanup&& other) noexcept;
    ~Cleanup() { release(); }

    // Unregisters now; waits while the clean-up is running.
    void release() noexcept;

private:
    std::uint64_t id_ = 0;
};

// For the run's ending: runs every registered action once, in the order of
// registration, and forgets it.
void run_registered_cleanups() noexcept;

// For a run that completed: runs the actions registered for every ending
// once, in the order of registration, and forgets them; the others stay.
void run_every_ending_cleanups() noexcept;

// Whether an action registered for every ending waits to run: what
// run_every_ending_cleanups would run now.
bool every_ending_cleanups_registered() noexcept;

}  // namespace runner
