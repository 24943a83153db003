#include "platform/exception_type.h"

namespace platform {

// The Microsoft C++ ABI offers no portable way to ask for the type of the
// exception being handled.
std::string current_exception_type_name() { return "unknown"; }

// The Microsoft ABI's names are readable as they are ("unsigned long",
// "class std::basic_string<...>").
std::string readable_type_name(const std::type_info& type) { return type.name(); }

}  // namespace platform
