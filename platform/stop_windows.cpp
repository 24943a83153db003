/*
 * Registers the same handler for SIGINT and SIGTERM through std::signal.
 */
#include <csignal>

#include "platform/stop.h"

namespace platform {

void on_stop_request(void (*stop)(int)) {
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
}

}  // namespace platform
