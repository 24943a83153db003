#include <windows.h>

#include <cstdlib>

#include "runner/platform/process.h"

namespace runner::platform {

std::uint64_t process_id() noexcept { return ::GetCurrentProcessId(); }

void on_exit_request(void (*hook)()) { std::atexit(hook); }  // the C runtime has no quick_exit

void end_process(int status) noexcept { std::_Exit(status); }

}  // namespace runner::platform
