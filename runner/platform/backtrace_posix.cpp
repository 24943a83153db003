#include "runner/platform/backtrace.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace runner::platform {

std::string backtrace_text() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string out = "stack backtrace:\n";
    for (int i = 0; i < count; ++i) {
        out += "  " + std::to_string(i) + ": ";
        out += symbols ? symbols.get()[i] : "?";
        out += '\n';
    }
    return out;
}

}  // namespace runner::platform
