#include <windows.h>

#include <thread>

#include "platform/spawn.h"
#include "platform/text.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void close() {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        h = nullptr;
    }
};

// A Windows error, naming the call.
std::string windows_error(const char* call, DWORD error) {
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text ? to_utf8(text) : "error";
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return std::string(call) + ": " + message + " (os error " + std::to_string(error) + ")";
}

void read_to_end(HANDLE pipe, std::string& out) {
    char chunk[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
}

std::vector<std::wstring> inherited_environment() {
    std::vector<std::wstring> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return entries;
    for (const wchar_t* entry = block; *entry; entry += entries.back().size() + 1) entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(block);
    return entries;
}

}  // namespace

std::variant<SpawnResult, std::string> run_to_end(const SpawnRequest& request, SpawnWatcher& watcher) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&in_read.h, &in_write.h, &inheritable, 0) ||
        !::CreatePipe(&out_read.h, &out_write.h, &inheritable, 0) ||
        !::CreatePipe(&err_read.h, &err_write.h, &inheritable, 0))
        return windows_error("CreatePipe", ::GetLastError());
    // This process's ends stay here.
    for (HANDLE own : {in_write.h, out_read.h, err_read.h}) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

    // The child inherits exactly its three ends, not every inheritable
    // handle that another case's launch holds at the moment.
    HANDLE inherited[] = {in_read.h, out_write.h, err_write.h};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return windows_error("InitializeProcThreadAttributeList", ::GetLastError());
    struct AttributesGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributesGuard() { ::DeleteProcThreadAttributeList(list); }
    } attributes_guard{attributes};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                     nullptr, nullptr))
        return windows_error("UpdateProcThreadAttribute", ::GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_read.h;
    startup.StartupInfo.hStdOutput = out_write.h;
    startup.StartupInfo.hStdError = err_write.h;
    startup.lpAttributeList = attributes;

    const std::wstring program = request.program.native();
    std::vector<std::wstring> arguments;
    for (const std::string& a : request.args) arguments.push_back(to_utf16(a));
    std::wstring line = windows::command_line(program, arguments);
    std::vector<std::pair<std::wstring, std::wstring>> overrides;
    for (const auto& [name, value] : request.env_overrides) overrides.emplace_back(to_utf16(name), to_utf16(value));
    std::wstring environment = windows::environment_block(inherited_environment(), overrides);

    // A job holds the program and whatever it starts, so that an interrupted
    // run can end them all.
    Handle job;
    job.h = ::CreateJobObjectW(nullptr, nullptr);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(),
                          nullptr, &startup.StartupInfo, &process))
        return windows_error("CreateProcessW", ::GetLastError());
    Handle process_handle, thread_handle;
    process_handle.h = process.hProcess;
    thread_handle.h = process.hThread;
    if (job.h) ::AssignProcessToJobObject(job.h, process.hProcess);
    ::ResumeThread(process.hThread);
    watcher.started([job = job.h] {
        if (job) ::TerminateJobObject(job, 1);
    });

    in_read.close();
    out_write.close();
    err_write.close();
    in_write.close();  // no input is given

    // Both pipes are read to their end at once, so neither fills and stalls
    // the program: standard error on a helper thread.
    SpawnResult result;
    std::thread error_reader(read_to_end, err_read.h, std::ref(result.stderr_bytes));
    read_to_end(out_read.h, result.stdout_bytes);
    error_reader.join();

    ::WaitForSingleObject(process.hProcess, INFINITE);
    watcher.ended();
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = static_cast<std::int32_t>(code);  // an NTSTATUS such as 0xC0000005 reads negative
    return result;
}

}  // namespace platform
