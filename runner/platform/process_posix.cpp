#include "runner/platform/process.h"

#include <unistd.h>

namespace runner::platform {

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

void end_process(int status) noexcept { ::_exit(status); }

}  // namespace runner::platform
