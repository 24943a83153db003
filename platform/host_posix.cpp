#include "platform/host.h"

#include <unistd.h>

namespace platform {

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;  // a name that did not fit is cut, never unterminated
}

std::tm local_time(std::time_t when) noexcept {
    std::tm broken_down{};
    if (!::localtime_r(&when, &broken_down)) return std::tm{};
    return broken_down;
}

}  // namespace platform
