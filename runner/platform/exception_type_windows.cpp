#include "runner/platform/exception_type.h"

#if defined(__GNUC__)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#endif

namespace runner::platform {

std::string current_exception_type_name() {
#if defined(__GNUC__)
    // MinGW follows the Itanium C++ ABI, as on POSIX.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? readable.get() : type->name();
#else
    return "unknown";  // the Microsoft ABI offers no portable way to ask
#endif
}

}  // namespace runner::platform
