#include "runner/platform/process.h"

#include <unistd.h>

#include <cstdlib>

namespace runner::platform {

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

void on_exit_request(void (*hook)()) {
    std::atexit(hook);
    std::at_quick_exit(hook);
}

void end_process(int status) noexcept { ::_exit(status); }

}  // namespace runner::platform
