/*
 * Captures up to 64 return addresses of the calling thread and renders them as numbered lines.
 * When built with libdw, symbolised runs first and gives function names and source positions; if
 * it cannot set up its view of the process it returns nullopt, and raw prints the C library's own
 * descriptions of the same frames.
 */
#include "runner/platform/backtrace.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#if RUNNER_HAVE_LIBDW
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#endif

namespace runner::platform {

namespace {

constexpr int max_frames = 64;

#if RUNNER_HAVE_LIBDW
std::string demangled(const char* name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter. A name it cannot
    // demangle gives a nonzero status and is returned as it is.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : name;
}

// Function names from the symbol tables and, where debug information
// exists, file and line, by elfutils.
std::optional<std::string> symbolised(void* const* frames, int count) {
    static const Dwfl_Callbacks callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };
    std::unique_ptr<Dwfl, decltype(&dwfl_end)> dwfl(dwfl_begin(&callbacks), &dwfl_end);
    if (!dwfl) return std::nullopt;
    // Tells libdwfl which modules this process has loaded. Addresses can be looked up only once
    // dwfl_report_end has completed that list.
    if (dwfl_linux_proc_report(dwfl.get(), ::getpid()) != 0 || dwfl_report_end(dwfl.get(), nullptr, nullptr) != 0)
        return std::nullopt;
    std::string out = "stack backtrace:\n";
    for (int i = 0; i < count; ++i) {
        // A return address points after the call; the call is what counts.
        auto address = static_cast<Dwarf_Addr>(reinterpret_cast<std::uintptr_t>(frames[i]));
        // When a call is the last instruction of a function, its return address already belongs to
        // whatever follows, and the lookup would name the wrong function or line. Frame 0 is
        // looked up unchanged.
        if (i > 0) --address;
        out += "  " + std::to_string(i) + ": ";
        Dwfl_Module* module = dwfl_addrmodule(dwfl.get(), address);
        const char* name = module ? dwfl_module_addrname(module, address) : nullptr;
        out += name ? demangled(name) : "<unknown>";
        if (Dwfl_Line* line = module ? dwfl_module_getsrc(module, address) : nullptr) {
            int line_number = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &line_number, nullptr, nullptr, nullptr))
                out += " at " + std::string(file) + ":" + std::to_string(line_number);
        }
        out += '\n';
    }
    return out;
}
#endif

// Module and offset per frame, from the C library.
std::string raw(void* const* frames, int count) {
    // The pointer array and its strings are one malloc block, so a single free releases both. If
    // that allocation fails, each frame is printed as "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string out = "stack backtrace:\n";
    for (int i = 0; i < count; ++i) {
        out += "  " + std::to_string(i) + ": ";
        out += symbols ? symbols.get()[i] : "?";
        out += '\n';
    }
    return out;
}

}  // namespace

std::string backtrace_text() {
    void* frames[max_frames];
    int count = ::backtrace(frames, max_frames);
#if RUNNER_HAVE_LIBDW
    if (auto text = symbolised(frames, count)) return *text;
#endif
    return raw(frames, count);
}

}  // namespace runner::platform
