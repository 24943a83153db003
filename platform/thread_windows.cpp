#include <windows.h>
#include <process.h>

#include <cerrno>
#include <thread>

#include "platform/file.h"
#include "platform/thread.h"
#include "platform/text.h"

namespace platform {

namespace {

struct Trampoline {
    void (*entry)(void*);
    void* arg;
};

unsigned __stdcall run_trampoline(void* raw) {
    // Copied and freed first, so the allocation is gone however the entry ends.
    Trampoline t = *static_cast<Trampoline*>(raw);
    delete static_cast<Trampoline*>(raw);
    t.entry(t.arg);
    return 0;
}

}  // namespace

std::optional<ThreadStartError> start_detached_thread(void (*entry)(void*), void* arg, std::size_t stack_bytes) {
    auto* trampoline = new Trampoline{entry, arg};
    // The stack size is a reservation, as a POSIX stack size is.
    uintptr_t handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_trampoline, trampoline,
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // _beginthreadex reports failure as 0 with the reason in errno, which is saved before delete
    // can change it.
    if (handle == 0) {
        int error = errno;
        delete trampoline;
        return ThreadStartError{error == EAGAIN, "_beginthreadex: " + os_error_text(error)};
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));  // detached
    return std::nullopt;
}

void name_current_thread(std::string_view name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up so the
    // program still starts where it does not.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once, on the first call; the static keeps the result, null included, for later
    // calls from any thread.
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description) set_description(::GetCurrentThread(), to_utf16(name).c_str());
}

ThreadNameScope::ThreadNameScope(std::string_view name) {
    // GetThreadDescription exists from Windows 10 1607 on, as its setter.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static const auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR previous = nullptr;
    // The system allocates the old name, so it is copied to UTF-8 and released with LocalFree. If
    // it cannot be read, previous_ stays empty and the destructor restores nothing.
    if (get_description && SUCCEEDED(get_description(::GetCurrentThread(), &previous))) {
        previous_ = to_utf8(previous);
        ::LocalFree(previous);
    }
    name_current_thread(name);
}

ThreadNameScope::~ThreadNameScope() {
    if (previous_) name_current_thread(*previous_);
}

std::uint64_t current_thread_id() { return ::GetCurrentThreadId(); }

// Nothing here needs to know: there is no fork to be made safe.
bool only_thread() { return false; }

unsigned processor_count() noexcept {
    const unsigned all = std::thread::hardware_concurrency();
    return all == 0 ? 1 : all;
}

}  // namespace platform
