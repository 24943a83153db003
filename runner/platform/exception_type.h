// The type of the exception being handled, per compiler ABI.
#pragma once

#include <string>

namespace runner::platform {

// The readable type name of the exception currently handled in a catch
// block; "unknown" when it cannot be told.
std::string current_exception_type_name();

}  // namespace runner::platform
