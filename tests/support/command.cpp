#include "tests/support/command.h"

namespace support {

Command& Command::env(std::string name, std::string value) {
    for (auto& [n, v] : env_) {
        if (n == name) {
            v = std::move(value);
            return *this;
        }
    }
    env_.emplace_back(std::move(name), std::move(value));
    return *this;
}

}  // namespace support
