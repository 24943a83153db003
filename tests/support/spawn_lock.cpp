/*
 * Gives callers one process-wide shared mutex, constructed on the first call.
 */
#include "tests/support/spawn_lock.h"

namespace support {

std::shared_mutex& spawn_lock() {
    static std::shared_mutex lock;
    return lock;
}

}  // namespace support
