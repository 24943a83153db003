// How a run ends when it does not end normally. Interrupt requests, an exit
// called from inside a case, fatal signals, fail fast and output errors all
// end through here: the unit knows the run in progress, the case threads
// still running and the clean-up that code under test registered (scratch
// directories, launched process groups), which it runs before the process
// ends early. The runner itself knows nothing of what the clean-up does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace runner::platform {
class InterruptWatch;
}

namespace runner::shutdown {

// Registers `action` to run if the process ends early; unregistered (without
// running) when the handle is destroyed or released. Actions run on the run's
// thread, at most once, while the code that registered them may still be
// running: they must tolerate work that is already done.
class Cleanup {
public:
    Cleanup() = default;
    explicit Cleanup(std::function<void()> action);
    Cleanup(Cleanup&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    Cleanup& operator=(Cleanup&& other) noexcept;
    ~Cleanup() { release(); }

    // Unregisters now; waits while the clean-up is running.
    void release() noexcept;

private:
    std::uint64_t id_ = 0;
};

// Runs every registered action once and forgets it.
void run_cleanups() noexcept;

// Why a run stopped before its end.
struct Interruption {
    int status;          // the exit status the run ends with
    std::string reason;  // "interrupted by signal 2 (SIGINT)", "test 'x' called exit"
};

// The run in progress. While it lives, an interrupt request or an exit
// called from inside the run does not end the process at once: it goes to
// the current listener (from another thread), after which the run's thread
// reports and ends the process; with no listener (before the cases start,
// while finish waits), the clean-up runs and the process ends at once. A
// fatal signal prints the crashing case's name, captured output and the
// signal on standard error. Create it on the run's thread before any other
// thread of the run starts.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    std::unique_ptr<platform::InterruptWatch> watch_;
};

// Receives the run's interruptions while it lives (inside a RunScope).
class Listener {
public:
    explicit Listener(std::function<void(Interruption)> on_interrupt);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

// Case threads announce their start and their very last step, so that the
// ending knows whether any still runs.
void case_thread_started() noexcept;
void case_thread_ended() noexcept;

// Ends a run whose report is complete. Returns `status` once no case thread
// is running; when some still run after `grace` (no grace after an
// interruption), runs the clean-up and ends the process with `status`.
int finish(int status, std::chrono::milliseconds grace);

}  // namespace runner::shutdown
