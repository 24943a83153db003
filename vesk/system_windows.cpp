/*
 * Implements the system layer with Win32 calls and the wide C runtime. Callers pass and receive
 * UTF-8, which wide and narrow convert at the calls that need UTF-16. Files go through C streams,
 * while console output goes straight to the standard handles. Handles opened here are closed in
 * the same function, so callers have none to release.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "handoff/windows_command_line.h"
#include "vesk/system.h"

namespace vesk::sys {

namespace {

std::wstring wide(std::string_view utf8_text) {
    if (utf8_text.empty()) return {};
    // The first call only measures and the second fills the buffer. Lengths are passed explicitly,
    // so no terminator is counted: the two bytes of "é" give a size of 1. Empty text returns
    // earlier because the API rejects a zero length.
    int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

const char* const exe_name = "vesk.exe";

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    // The parameters are ignored because a narrow argv is in the ANSI code page and can lose
    // characters. The wide command line is split instead, and index 0, the program path, is
    // skipped.
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; args && i < count; ++i) out.push_back(narrow(args[i]));
    if (args) ::LocalFree(args);
    return out;
}

std::optional<std::string> env(const char* name) {
    const wchar_t* value = ::_wgetenv(wide(name).c_str());
    if (!value) return std::nullopt;
    return narrow(value);
}

void write_stream(int stream, std::string_view text) {
    HANDLE handle = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    while (!text.empty()) {
        DWORD written = 0;
        // A write that makes no progress ends the loop, which would otherwise spin forever.
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // "b" keeps the bytes free of newline translation. "N" keeps the handle from being inherited
    // by the child that run_in_place starts with inheritance on.
    std::FILE* in = ::_wfopen(path.c_str(), L"rbN");
    if (!in) return std::nullopt;
    std::string text;
    char buffer[16384];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, n);
        if (text.size() > max_bytes) break;
    }
    // fread returns 0 both at end of file and on an error, so ferror has to tell them apart.
    bool ok = !std::ferror(in) && text.size() <= max_bytes;
    std::fclose(in);
    if (!ok) return std::nullopt;
    return text;
}

bool write_file(const std::filesystem::path& path, std::string_view text) {
    std::FILE* out = ::_wfopen(path.c_str(), L"wbN");
    if (!out) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose flushes buffered bytes, so a full disk may show up only here; it also runs when
    // fwrite fell short.
    return std::fclose(out) == 0 && ok;
}

std::string utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide(text)); }

std::int64_t process_id() { return ::GetCurrentProcessId(); }

bool process_alive(std::int64_t pid) {
    // Process ids are 32 bits wide: without the upper bound, the cast would turn 4294967300 into 4
    // and test another process.
    if (pid <= 0 || pid > 0xFFFFFFFF) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Being denied access still proves that the process exists.
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An exited process can still be opened while someone holds a handle to it, so opening it is
    // not enough.
    bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

std::filesystem::path self_exe() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 characters at first, and the call is repeated.
        if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    // Windows has no execute permission bit to test, so being a regular file is enough.
    return std::filesystem::is_regular_file(path, ec);
}

std::variant<int, std::string> run_in_place(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const std::pair<std::string, std::string>& variable) {
    // There is no exec: the program runs with this process's standard
    // handles while this one waits and passes its exit code on.
    std::vector<std::wstring> wide_args;
    for (const std::string& a : args) wide_args.push_back(wide(a));
    // CreateProcessW takes one string rather than an argument array, and may modify it in place,
    // so it needs this writable copy.
    std::wstring line = handoff::windows::command_line(program.native(), wide_args);
    ::SetEnvironmentVariableW(wide(variable.first).c_str(), wide(variable.second).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The null environment argument hands the child this process's own environment, so the
    // variable must be set before this call.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return "CreateProcessW failed (os error " + std::to_string(::GetLastError()) + ")";
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void on_stop_request(void (*stop)(int)) {
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
}

}  // namespace vesk::sys
