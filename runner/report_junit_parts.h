// Pieces that both JUnit documents build their elements from: the one on
// standard output and the report file's.
#pragma once

#include <string>
#include <string_view>

#include "runner/case.h"

namespace runner::junit {

// A case's place in the JUnit layout: integration cases in class
// "integration"; unit cases in the module path before the last "::" (else
// "root"); documentation examples in the text before " - "; other cases in
// "unknown". The name is what remains.
struct ClassAndName {
    std::string classname;
    std::string name;
};
ClassAndName class_and_name(const TestCase& desc);

// "<system-out>" with the captured bytes as CDATA (lossy UTF-8) "</system-out>".
std::string system_out(std::string_view output);

}  // namespace runner::junit
