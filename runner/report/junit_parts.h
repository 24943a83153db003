// Pieces that both JUnit documents build their elements from: the one on
// standard output and the report file's.
#pragma once

#include <string>
#include <string_view>

#include "runner/case.h"
#include "runner/report/output.h"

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

// "<system-out>" with the captured bytes as CDATA (lossy UTF-8)
// "</system-out>", written in pieces as it is escaped. The bytes are those of
// `first` followed by those of `second` (an output with a part cut out).
void write_system_out(Output& out, std::string_view first, std::string_view second = {});

}  // namespace runner::junit
