/*
 * Captures up to 62 frames of the calling thread and writes each as its module's path and the
 * offset from that module's base.
 */
#include <windows.h>

#include <cstdio>

#include "platform/backtrace.h"
#include "platform/text.h"

namespace platform {

// Module and offset per frame.
std::string backtrace_text() {
    void* frames[62];
    USHORT count = ::RtlCaptureStackBackTrace(0, 62, frames, nullptr);
    std::string out = "stack backtrace:\n";
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        wchar_t name[MAX_PATH] = L"?";
        // The flag leaves the reference count alone, so there is no handle to release. If no
        // module holds the address, the name stays "?" and the offset is the full address.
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

}  // namespace platform
