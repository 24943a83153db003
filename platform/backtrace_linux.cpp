/*
 * Walks the calling thread's stack with the C library's unwinder and turns the addresses into text
 * along two paths. The ordinary path builds a string: where libdw support is built in, it first
 * tries to name functions and source lines, and when that yields nothing it falls back to the C
 * library's module-and-offset text. The crash path writes each frame straight to a descriptor,
 * formatting numbers by hand so that it builds no strings. It relies on one throwaway walk having
 * been made beforehand, outside the handler.
 */
#include "platform/backtrace.h"

#include "platform/file.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#if RUNNER_HAVE_LIBDW
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>

#include <type_traits>
#endif

namespace platform {

namespace {

// Deeper stacks are cut to their 64 innermost frames; the fixed bound lets the address array live
// on the stack.
constexpr int max_frames = 64;

#if RUNNER_HAVE_LIBDW
std::string demangled(const char* name) {
    int status = 0;
    // The demangler returns malloc'ed memory, hence `free` as the deleter. A name that is not a
    // mangled C++ one, such as `main`, fails here and is returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : name;
}

// elfutils, loaded on the first backtrace only: most runs never need it,
// and linking it would load five libraries into every test program.
struct Libdw {
    decltype(&dwfl_begin) begin;
    decltype(&dwfl_end) end;
    decltype(&dwfl_linux_proc_report) proc_report;
    decltype(&dwfl_report_end) report_end;
    decltype(&dwfl_addrmodule) addrmodule;
    decltype(&dwfl_module_addrname) addrname;
    decltype(&dwfl_module_getsrc) getsrc;
    decltype(&dwfl_lineinfo) lineinfo;
    Dwfl_Callbacks callbacks;
};

// The static is initialised once, even with several threads arriving together, and a failed load
// is remembered too, so later calls get null without trying again.
const Libdw* libdw() {
    static const std::optional<Libdw> loaded = []() -> std::optional<Libdw> {
        void* library = ::dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) return std::nullopt;
        auto get = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            return function != nullptr;
        };
        Libdw l{};
        decltype(&dwfl_linux_proc_find_elf) find_elf;
        decltype(&dwfl_standard_find_debuginfo) find_debuginfo;
        // One missing function rejects the whole library, so callers need not test single
        // pointers.
        if (!get(l.begin, "dwfl_begin") || !get(l.end, "dwfl_end") || !get(l.proc_report, "dwfl_linux_proc_report") ||
            !get(l.report_end, "dwfl_report_end") || !get(l.addrmodule, "dwfl_addrmodule") ||
            !get(l.addrname, "dwfl_module_addrname") || !get(l.getsrc, "dwfl_module_getsrc") ||
            !get(l.lineinfo, "dwfl_lineinfo") || !get(find_elf, "dwfl_linux_proc_find_elf") ||
            !get(find_debuginfo, "dwfl_standard_find_debuginfo"))
            return std::nullopt;
        l.callbacks = Dwfl_Callbacks{find_elf, find_debuginfo, nullptr, nullptr};
        return l;
    }();
    return loaded ? &*loaded : nullptr;
}

// Function names from the symbol tables and, where debug information
// exists, file and line.
std::optional<std::string> symbolised(void* const* frames, int count) {
    const Libdw* dw = libdw();
    if (!dw) return std::nullopt;
    // The session keeps a pointer to the callbacks, which therefore live in the static `Libdw`.
    // The deleter ends the session on every return path.
    std::unique_ptr<Dwfl, void (*)(Dwfl*)> dwfl(dw->begin(&dw->callbacks), dw->end);
    if (!dwfl) return std::nullopt;
    // Modules are reported anew on each call, so libraries loaded since the last backtrace are
    // found. The report must be ended before addresses are looked up.
    if (dw->proc_report(dwfl.get(), ::getpid()) != 0 || dw->report_end(dwfl.get(), nullptr, nullptr) != 0)
        return std::nullopt;
    std::string out = "stack backtrace:\n";
    for (int i = 0; i < count; ++i) {
        // A return address points after the call; the call is what counts.
        auto address = static_cast<Dwarf_Addr>(reinterpret_cast<std::uintptr_t>(frames[i]));
        // With a return address of 0x1005, 0x1004 is looked up. Otherwise a call that ends its
        // function could be credited to the next function or line.
        if (i > 0) --address;
        out += "  " + std::to_string(i) + ": ";
        Dwfl_Module* module = dw->addrmodule(dwfl.get(), address);
        const char* name = module ? dw->addrname(module, address) : nullptr;
        out += name ? demangled(name) : "<unknown>";
        if (Dwfl_Line* line = module ? dw->getsrc(module, address) : nullptr) {
            int line_number = 0;
            if (const char* file = dw->lineinfo(line, nullptr, &line_number, nullptr, nullptr, nullptr))
                out += " at " + std::string(file) + ":" + std::to_string(line_number);
        }
        out += '\n';
    }
    return out;
}
#endif

// Module and offset per frame, from the C library.
std::string raw(void* const* frames, int count) {
    // The array and its strings are one allocation, released by a single `free`. If it fails, each
    // frame still gets its line, with "?" as text.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string out = "stack backtrace:\n";
    for (int i = 0; i < count; ++i) {
        out += "  " + std::to_string(i) + ": ";
        out += symbols ? symbols.get()[i] : "?";
        out += '\n';
    }
    return out;
}

// The decimal digits of `value` into `text` (at least 20 bytes); their count.
std::size_t decimal(unsigned long value, char* text) noexcept {
    // Digits come out lowest first: 407 gives 7, 0, 4, then is copied backwards. Zero still yields
    // one digit, 20 digits hold the largest 64-bit value, and no NUL is appended.
    char reversed[20];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < sizeof reversed);
    for (std::size_t i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

void write_backtrace(int fd) noexcept {
    void* frames[max_frames];
    const int count = ::backtrace(frames, max_frames);
    write_all(fd, "stack backtrace:\n");
    for (int i = 0; i < count; ++i) {
        char number[24];
        write_all(fd, "  ");
        write_all(fd, std::string_view(number, decimal(static_cast<unsigned long>(i), number)));
        write_all(fd, ": ");
        // Writes the frame and a newline, without allocating.
        ::backtrace_symbols_fd(&frames[i], 1, fd);
    }
}

void prepare_crash_backtrace() noexcept {
    // The first walk loads the unwinder, which allocates.
    void* frame = nullptr;
    ::backtrace(&frame, 1);
}

std::string backtrace_text() {
    void* frames[max_frames];
    int count = ::backtrace(frames, max_frames);
#if RUNNER_HAVE_LIBDW
    // Absent when libdw cannot be loaded or cannot report the process's modules; the raw form
    // needs neither.
    if (auto text = symbolised(frames, count)) return *text;
#endif
    return raw(frames, count);
}

}  // namespace platform
