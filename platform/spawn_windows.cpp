#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <io.h>
#include <fcntl.h>
#include <thread>
#include <utility>

#include "platform/signals.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

// Owns one handle and closes it at the end of its scope. Copying is disabled, since two owners
// would close the same handle; ownership moves by taking h and leaving null.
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
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store a pointer to its own allocation here, to
    // be released with LocalFree; it stays null when the system has no text for the code.
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text ? to_utf8(text) : "error";
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return std::string(call) + ": " + message + " (os error " + std::to_string(error) + ")";
}

// ReadFile fails once every write end of the pipe is closed and its data is drained, which is how
// this loop normally ends.
void read_to_end(HANDLE pipe, std::string& out) {
    char chunk[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
}

std::vector<std::wstring> inherited_environment() {
    std::vector<std::wstring> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return entries;
    // The block is a run of NUL-terminated texts ended by an empty one: after "A=1" the step is 3
    // + 1 characters.
    for (const wchar_t* entry = block; *entry; entry += entries.back().size() + 1) entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(block);
    return entries;
}

// The job's programs end when its last handle closes: when this process
// ends while they run.
void end_with_this_process(HANDLE job, bool on) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = on ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

}  // namespace

struct ReportPipe::Ends {
    Handle read, write;
};

ReportPipe::ReportPipe(std::unique_ptr<Ends> ends, std::string name) : ends_(std::move(ends)), name_(std::move(name)) {}
ReportPipe::ReportPipe(ReportPipe&& other) noexcept = default;
ReportPipe& ReportPipe::operator=(ReportPipe&& other) noexcept = default;
ReportPipe::~ReportPipe() = default;

std::variant<ReportPipe, std::string> ReportPipe::open() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    auto ends = std::make_unique<Ends>();
    if (!::CreatePipe(&ends->read.h, &ends->write.h, &inheritable, 0)) return windows_error("CreatePipe", ::GetLastError());
    // The write end is inherited by one program only, through the list of
    // handles that Child::start gives it.
    ::SetHandleInformation(ends->read.h, HANDLE_FLAG_INHERIT, 0);
    std::string name = std::to_string(reinterpret_cast<std::uintptr_t>(ends->write.h));
    return ReportPipe(std::move(ends), std::move(name));
}

int take_report_pipe(std::string_view name, int& error) noexcept {
    std::uintptr_t value = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    HANDLE pipe = reinterpret_cast<HANDLE>(value);
    if (ec != std::errc() || end != name.data() + name.size() || value == 0 || ::GetFileType(pipe) != FILE_TYPE_PIPE ||
        !::SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0)) {
        error = EBADF;
        return -1;
    }
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(pipe), _O_WRONLY | _O_BINARY);
    if (fd < 0) error = errno;
    return fd;
}

void end_launched_programs() noexcept {}

struct Child::Impl {
    static constexpr int report = 2;  // the index of the report pipe among the streams

    Handle process;
    Handle job;
    // The read ends: standard output (or both, merged), standard error, and the report pipe.
    Handle streams[3];
    std::string captured[3];
    std::thread readers[3];
    std::atomic<int> streams_open{0};
    std::atomic<bool> report_ended{false};
    bool finished = false;

    void start_readers() {
        for (int i = 0; i < 3; ++i) {
            if (!streams[i].h) continue;
            ++streams_open;
            readers[i] = std::thread([this, i] {
                read_to_end(streams[i].h, captured[i]);
                if (i == report) report_ended = true;
                --streams_open;
            });
        }
    }

    void join_readers() {
        for (std::thread& reader : readers)
            if (reader.joinable()) reader.join();
    }

    bool exited() const { return ::WaitForSingleObject(process.h, 0) == WAIT_OBJECT_0; }

    void end_job() noexcept {
        if (job.h) ::TerminateJobObject(job.h, 1);
        else ::TerminateProcess(process.h, 1);
    }
};

std::variant<std::unique_ptr<Child>, std::string> Child::start(const SpawnRequest& request, OutputMode output) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&in_read.h, &in_write.h, &inheritable, 0))
        return windows_error("CreatePipe", ::GetLastError());
    if (output != OutputMode::inherited && !::CreatePipe(&out_read.h, &out_write.h, &inheritable, 0))
        return windows_error("CreatePipe", ::GetLastError());
    if (output == OutputMode::separate && !::CreatePipe(&err_read.h, &err_write.h, &inheritable, 0))
        return windows_error("CreatePipe", ::GetLastError());
    // This process's ends stay here.
    for (HANDLE own : {in_write.h, out_read.h, err_read.h})
        if (own) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

    HANDLE child_out = output == OutputMode::inherited ? ::GetStdHandle(STD_OUTPUT_HANDLE) : out_write.h;
    HANDLE child_err = output == OutputMode::inherited ? ::GetStdHandle(STD_ERROR_HANDLE)
                       : output == OutputMode::merged  ? out_write.h
                                                       : err_write.h;

    // The child inherits exactly its standard handles, not every inheritable
    // handle that another launch holds at the moment.
    std::vector<HANDLE> inherited{in_read.h};
    if (request.report) inherited.push_back(request.report->ends_->write.h);
    for (HANDLE h : {child_out, child_err})
        if (h && h != INVALID_HANDLE_VALUE && std::find(inherited.begin(), inherited.end(), h) == inherited.end())
            inherited.push_back(h);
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
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return windows_error("UpdateProcThreadAttribute", ::GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_read.h;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes;

    const std::wstring program = request.program.native();
    std::vector<std::wstring> arguments;
    for (const std::string& a : request.args) arguments.push_back(to_utf16(a));
    std::wstring line = windows::command_line(program, arguments);
    std::vector<std::pair<std::wstring, std::wstring>> overrides;
    for (const auto& [name, value] : request.env_overrides) overrides.emplace_back(to_utf16(name), to_utf16(value));
    std::wstring environment = windows::environment_block(inherited_environment(), overrides);

    // A job holds the program and whatever it starts, so that it can be
    // ended with all of them.
    auto impl = std::make_unique<Impl>();
    impl->job.h = ::CreateJobObjectW(nullptr, nullptr);
    if (impl->job.h) end_with_this_process(impl->job.h, true);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(),
                          nullptr, &startup.StartupInfo, &process))
        return windows_error("CreateProcessW", ::GetLastError());
    impl->process.h = process.hProcess;
    Handle thread;
    thread.h = process.hThread;
    if (impl->job.h) ::AssignProcessToJobObject(impl->job.h, process.hProcess);
    ::ResumeThread(process.hThread);
    impl->streams[0].h = std::exchange(out_read.h, nullptr);
    impl->streams[1].h = std::exchange(err_read.h, nullptr);
    if (request.report) {
        request.report->ends_->write.close();
        impl->streams[Impl::report].h = std::exchange(request.report->ends_->read.h, nullptr);
    }
    // Every pipe is read to its end at once, so none fills and stalls the
    // program.
    impl->start_readers();
    return std::unique_ptr<Child>(new Child(std::move(impl)));
}

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
    if (impl_->finished) return;
    impl_->end_job();
    impl_->join_readers();
}

// Returns false when give_up passes first; the program keeps running and wait can be called again.
// linger counts from the end of the process; without it the readers are awaited for as long as
// something holds the pipes open.
bool Child::wait(std::optional<Clock::time_point> give_up, std::optional<std::chrono::milliseconds> linger) {
    Impl& c = *impl_;
    // A moment already past gives 0, a plain check without waiting; a negative count such as -20
    // would turn into a huge DWORD.
    auto ms_until = [](Clock::time_point when) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
        return static_cast<DWORD>(std::max<long long>(left, 0));
    };
    if (::WaitForSingleObject(c.process.h, give_up ? ms_until(*give_up) : INFINITE) != WAIT_OBJECT_0) return false;
    if (linger) {
        // What it started may hold the output open: end them after a while.
        const auto until = Clock::now() + *linger;
        while (c.streams_open.load() > 0 && Clock::now() < until) ::Sleep(5);
        if (c.streams_open.load() > 0) c.end_job();
    }
    c.join_readers();
    return true;
}

// The program makes its end of the pipe uninheritable as it starts, and
// there is no fork: the end of the pipe decides.
bool Child::wait_for_report(std::optional<Clock::time_point> give_up, const std::function<bool(std::string_view)>&) {
    Impl& c = *impl_;
    if (!c.readers[Impl::report].joinable()) return true;
    std::optional<Clock::time_point> exited_at;
    while (!c.report_ended.load()) {
        if (give_up && Clock::now() >= *give_up) return false;
        if (!exited_at && c.exited()) exited_at = Clock::now();
        // Only what the program launched can hold the pipe open after it
        // exited: they end with its job.
        if (exited_at && Clock::now() - *exited_at >= std::chrono::milliseconds(500)) c.end_job();
        ::Sleep(5);
    }
    c.readers[Impl::report].join();
    return true;
}

const std::string& Child::report() const { return impl_->captured[Impl::report]; }

void Child::stop(bool) noexcept {
    // Windows has no request to end: the job ends at once either way.
    if (!impl_->finished) impl_->end_job();
}

// The function holds the bare handle values, so it must not be called after the Child that owns
// them is destroyed.
std::function<void()> Child::ender() const {
    return [job = impl_->job.h, process = impl_->process.h] {
        if (job) ::TerminateJobObject(job, 1);
        else ::TerminateProcess(process, 1);
    };
}

// Windows has no request to end: the job ends at once.
std::function<void()> Child::stopper(std::chrono::milliseconds) const { return ender(); }

SpawnResult Child::finish() {
    Impl& c = *impl_;
    c.join_readers();
    SpawnResult result;
    DWORD code = 0;
    ::GetExitCodeProcess(c.process.h, &code);
    result.exit_code = static_cast<std::int32_t>(code);  // an NTSTATUS such as 0xC0000005 reads negative
    result.stdout_bytes = std::move(c.captured[0]);
    result.stderr_bytes = std::move(c.captured[1]);
    // What the program left running outlives it, as on POSIX, once this
    // process lets the job go.
    if (c.job.h) end_with_this_process(c.job.h, false);
    c.finished = true;
    return result;
}

std::optional<std::string> abnormal_end(const SpawnResult& result) {
    // Exit codes from 0xC0000000 on are the system's: an exception ended it.
    const auto code = static_cast<std::uint32_t>(result.exit_code);
    // -1073741819 turns back into 0xC0000005 and counts as a crash; 1 gives nothing.
    if (code < 0xC0000000u) return std::nullopt;
    return "ended by " + describe(Notice{Notice::Kind::crash, code, nullptr});
}

std::variant<SpawnResult, std::string> run_to_end(const SpawnRequest& request, SpawnWatcher& watcher) {
    auto started = Child::start(request, OutputMode::separate);
    if (auto* error = std::get_if<std::string>(&started)) return *error;
    Child& child = *std::get<std::unique_ptr<Child>>(started);
    watcher.started(child.ender());
    child.wait();
    watcher.ended();
    return child.finish();
}

}  // namespace platform
