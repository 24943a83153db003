#include <windows.h>

#include <cstdlib>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

constexpr int exit_hook_registrations = 4;

}  // namespace

std::uint64_t process_id() noexcept { return ::GetCurrentProcessId(); }

bool process_alive(std::int64_t pid) noexcept {
    if (pid <= 0 || pid > 0xFFFFFFFF) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

std::filesystem::path self_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

// Windows refuses to overwrite or delete the file of a running executable,
// so its path starts the same image (unless the file was renamed away and
// another put in its place).
std::filesystem::path running_image() { return self_executable(); }

// The parent launched this process in a job that ends with the parent.
int end_with_parent(std::uint64_t) noexcept { return 0; }
bool parent_has_ended() noexcept { return false; }
void end_own_process_group() noexcept {}

const char* const executable_suffix = ".exe";

std::variant<int, std::string> replace_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                               const std::pair<std::string, std::string>& variable) {
    // There is no exec: the program runs with this process's standard
    // handles while this one waits and passes its exit code on.
    std::vector<std::wstring> wide_args;
    for (const std::string& a : args) wide_args.push_back(to_utf16(a));
    std::wstring line = windows::command_line(program.native(), wide_args);
    ::SetEnvironmentVariableW(to_utf16(variable.first).c_str(), to_utf16(variable.second).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return "CreateProcessW failed (os error " + std::to_string(::GetLastError()) + ")";
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void on_exit_request(void (*hook)()) {
    // The C runtime has no quick_exit.
    for (int i = 0; i < exit_hook_registrations; ++i) std::atexit(hook);
}

// exit() holds the C runtime's exit lock while it runs the exit handlers,
// and _exit() waits for that lock: a thread held in the exit hook would keep
// the process alive for ever. TerminateProcess takes no lock of the runtime.
void end_process(int status) noexcept {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

void on_fork_child(void (*)()) {}

bool in_forked_child() noexcept { return false; }

}  // namespace platform
