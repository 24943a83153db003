/*
 * Installs one handler for SIGINT and SIGTERM; SA_RESTART lets many interrupted system calls
 * resume instead of failing with EINTR.
 */
#include <signal.h>

#include "platform/stop.h"

namespace platform {

void on_stop_request(void (*stop)(int)) {
    struct sigaction action {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // as signal() gives
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
