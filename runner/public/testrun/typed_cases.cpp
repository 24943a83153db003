/*
 * Turns run-time type information into a readable name by handing it to the platform layer.
 */
#include "testrun/typed_cases.h"

#include "platform/exception_type.h"

namespace runner {

std::string readable_type_name(const std::type_info& type) { return platform::readable_type_name(type); }

}  // namespace runner
