/*
 * Tells whether a process has ended by reading its state from /proc, once or repeatedly until a
 * time limit.
 */
#include "tests/support/processes.h"

#include <fstream>
#include <string>
#include <thread>

namespace support {

bool process_gone(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return true;
    return state == "Z";  // dead, waiting to be reaped by its parent
}

// Looks before it checks the clock, so even a zero limit gets one look; then it polls every 10 ms.
bool eventually_gone(std::int64_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (process_gone(pid)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace support
