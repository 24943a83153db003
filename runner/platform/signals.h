// Interrupt requests and crashes, per platform.
#pragma once

#include <memory>

namespace runner::platform {

// While it lives, an interrupt request (SIGINT, SIGTERM or SIGHUP) no longer
// ends the process: `on_interrupt(signal)` is called for it on a thread of the
// watch's own, and a second request then ends the process at once by the
// signal's default action. Create it before the first other thread of the
// run starts: threads inherit the arrangement from their creator. Child
// processes must reset their signal mask (posix_spawnattr_setsigmask).
class InterruptWatch {
public:
    explicit InterruptWatch(void (*on_interrupt)(int signal));
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Installs `report` for the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT), process-wide and for good. It runs in signal-handler context, so
// it may only make async-signal-safe calls; when it returns the signal takes
// its default action, so the exit status still shows it.
void on_crash(void (*report)(int signal) noexcept);

// A write to a pipe whose reader went away gives an error instead of ending
// the process.
void ignore_broken_pipe() noexcept;

// "SIGSEGV" and so on; "signal" for others. Async-signal-safe.
const char* signal_name(int signal) noexcept;

// An alternate stack on which the calling thread's crash report can run even
// after a stack overflow. One per thread, for as long as it lives.
class CrashStack {
public:
    CrashStack();
    ~CrashStack();
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

private:
    void* memory_ = nullptr;
    bool installed_ = false;
};

}  // namespace runner::platform
