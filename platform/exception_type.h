// Type names as a reader wants them, per C++ ABI (Itanium for GCC and
// Clang, MinGW included; Microsoft for MSVC): of the exception being
// handled, and of any type.
#pragma once

#include <string>
#include <typeinfo>

namespace platform {

// The readable type name of the exception currently handled in a catch
// block; "unknown" when it cannot be told.
std::string current_exception_type_name();

// The readable name of `type` ("unsigned long", "std::vector<int, ...>"):
// demangled where the ABI mangles it; as the ABI gives it otherwise.
std::string readable_type_name(const std::type_info& type);

}  // namespace platform
