// The type of the exception being handled, per C++ ABI (Itanium for GCC
// and Clang, MinGW included; Microsoft for MSVC).
#pragma once

#include <string>

namespace platform {

// The readable type name of the exception currently handled in a catch
// block; "unknown" when it cannot be told.
std::string current_exception_type_name();

}  // namespace platform
