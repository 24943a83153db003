#include "platform/spawn_lock.h"

namespace platform {

std::shared_mutex& spawn_lock() {
    static auto* lock = new std::shared_mutex;  // never destroyed: case threads may outlive exit
    return *lock;
}

}  // namespace platform
