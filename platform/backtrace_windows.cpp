/*
 * Prints the calling thread's stack as one line per frame, giving the module's path and the
 * frame's offset in it, without symbol lookup. backtrace_text builds the report as a string and so
 * allocates; write_backtrace does the same walk but formats each frame in stack buffers and sends
 * it straight to a descriptor through write_all.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/backtrace.h"
#include "platform/file.h"
#include "platform/text.h"

namespace platform {

// Module and offset per frame.
std::string backtrace_text() {
    void* frames[62];
    USHORT count = ::RtlCaptureStackBackTrace(0, 62, frames, nullptr);
    std::string out = "stack backtrace:\n";
    for (USHORT i = 0; i < count; ++i) {
        // If no module holds the address, this stays null and the name stays "?", so the offset
        // printed is the whole address.
        HMODULE module = nullptr;
        wchar_t name[MAX_PATH] = L"?";
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(frames[i]), &module))
            ::GetModuleFileNameW(module, name, MAX_PATH);
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<char*>(frames[i]) -
                                                      reinterpret_cast<char*>(module)));
        out += "  " + std::to_string(i) + ": " + to_utf8(name) + offset + "\n";
    }
    return out;
}

// From the unhandled-exception filter: fixed buffers only.
void write_backtrace(int fd) noexcept {
    void* frames[62];
    USHORT count = ::RtlCaptureStackBackTrace(0, 62, frames, nullptr);
    write_all(fd, "stack backtrace:\n");
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        wchar_t wide[MAX_PATH] = L"?";
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(frames[i]), &module))
            ::GetModuleFileNameW(module, wide, MAX_PATH);
        // A UTF-16 unit takes at most three bytes in UTF-8, so any name that fits `wide` fits
        // here.
        char name[MAX_PATH * 3] = "?";
        if (::WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, sizeof name, nullptr, nullptr) == 0) name[0] = '\0';
        char line[MAX_PATH * 3 + 64];
        int n = std::snprintf(line, sizeof line, "  %u: %s+0x%llx\n", static_cast<unsigned>(i), name,
                              static_cast<unsigned long long>(reinterpret_cast<char*>(frames[i]) -
                                                              reinterpret_cast<char*>(module)));
        // snprintf returns the length the whole line would have had, so it is capped at what the
        // buffer holds without its terminator.
        if (n > 0) write_all(fd, std::string_view(line, std::min(static_cast<std::size_t>(n), sizeof line - 1)));
    }
}

void prepare_crash_backtrace() noexcept {}

}  // namespace platform
