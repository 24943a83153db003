#include "platform/exception_type.h"

namespace platform {

// The Microsoft C++ ABI offers no portable way to ask for the type of the
// exception being handled.
std::string current_exception_type_name() { return "unknown"; }

}  // namespace platform
