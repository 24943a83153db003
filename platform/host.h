// What the machine says about itself, per platform: its name and its local
// wall-clock time.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// The machine's host name as UTF-8; empty when the system does not tell it.
std::string host_name();

// `when` broken down in the local time zone; every field zero when the
// system cannot convert it.
std::tm local_time(std::time_t when) noexcept;

}  // namespace platform
