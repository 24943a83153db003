// The type of the exception being handled, per C++ ABI (Itanium for GCC
// and Clang, MinGW included; Microsoft for MSVC).
#pragma once

#include <string>

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

namespace runner::platform {

// The readable type name of the exception currently handled in a catch
// block; "unknown" when it cannot be told.
std::string current_exception_type_name();

// What unwinds a thread that ends itself (pthread_exit, cancellation). It
// must be rethrown when caught, or the process aborts. Where the system has
// no such unwinding, a type that is never thrown.
#if defined(__GLIBCXX__) && !defined(_WIN32)
using ForcedUnwind = abi::__forced_unwind;
#else
struct ForcedUnwind {};
#endif

}  // namespace runner::platform
