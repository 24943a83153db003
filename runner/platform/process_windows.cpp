#include <windows.h>

#include <cstdlib>

#include "runner/platform/process.h"

namespace runner::platform {

namespace {

constexpr int exit_hook_registrations = 4;

}  // namespace

std::uint64_t process_id() noexcept { return ::GetCurrentProcessId(); }

void on_exit_request(void (*hook)()) {
    // The C runtime has no quick_exit.
    for (int i = 0; i < exit_hook_registrations; ++i) std::atexit(hook);
}

// exit() holds the C runtime's exit lock while it runs the exit handlers,
// and _exit() waits for that lock: a thread held in the exit hook would keep
// the process alive for ever. TerminateProcess takes no lock of the runtime.
void end_process(int status) noexcept {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

void on_fork_child(void (*)()) {}

bool in_forked_child() noexcept { return false; }

}  // namespace runner::platform
