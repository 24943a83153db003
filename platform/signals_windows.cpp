#include <windows.h>
#include <process.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "platform/abrupt_end_list.h"
#include "platform/file.h"
#include "platform/raised_flag.h"
#include "platform/signals.h"
#include "platform/text.h"

namespace platform {

namespace {

// A crash notice carries a signal number (abort) or an exception code;
// exception codes are far above any signal number.
constexpr unsigned first_exception_code = 0x10000;
// The status abort() gives on Windows.
constexpr int abort_status = 3;

struct ExceptionName {
    DWORD code;
    const char* name;
};
constexpr ExceptionName exception_names[] = {
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "integer overflow"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point division by zero"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data"},
    {EXCEPTION_BREAKPOINT, "breakpoint"},
};

// Returns literals and allocates nothing, so it can be used while crashing. A code missing from
// the table gives "exception".
const char* exception_name(unsigned code) noexcept {
    for (const ExceptionName& e : exception_names)
        if (e.code == code) return e.name;
    return "exception";
}

// "0xC0000005" into `text` (11 bytes).
void hex_code(unsigned code, char* text) noexcept {
    text[0] = '0';
    text[1] = 'x';
    // Takes four bits at a time from the top: i = 0 shifts by 28, i = 7 by 0, so 0xC0000005 gives
    // C, six zeros and 5. Leading zeros stay, which keeps the length fixed.
    for (int i = 0; i < 8; ++i) text[2 + i] = "0123456789ABCDEF"[(code >> (28 - 4 * i)) & 0xF];
    text[10] = '\0';
}

// Files to remove when the process dies at once, converted beforehand.
struct AbruptEndPath {
    wchar_t text[1024];
};
detail::AbruptEndList<AbruptEndPath> abrupt_end_files;

struct Message {
    enum class Kind { notice, stop };
    Kind kind;
    Notice notice;
};

void sleep_seconds(unsigned seconds) { ::Sleep(seconds * 1000); }

// The same console event again within this long is the same request.
constexpr ULONGLONG repeat_window_ms = 1000;

}  // namespace

struct EndingWatch::Impl {
    Handlers handlers;
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    HANDLE watcher = nullptr;
    DWORD watcher_id = 0;
    DWORD creator_id = ::GetCurrentThreadId();
    LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
    void (*previous_abort)(int) = nullptr;
    // The first interrupt request: its signal and when it came (0 until
    // then).
    std::atomic<unsigned> first_interrupt{0};
    std::atomic<ULONGLONG> first_interrupt_at{0};
    std::atomic<bool> crash_handed_over{false};
    // Notices posted, and notices handed to `on_notice` since.
    std::atomic<std::uint64_t> posted{0};
    std::atomic<std::uint64_t> handled{0};
    // `serve` waits for `stop_serving` here.
    RaisedFlag served_out;
    // `wait` sleeps here until `wake`.
    RaisedFlag woken;

    static unsigned __stdcall watch(void* raw) {
        auto* self = static_cast<Impl*>(raw);
        for (;;) {
            Message message;
            DWORD read = 0;
            if (!::ReadFile(self->pipe_read, &message, sizeof message, &read, nullptr) || read != sizeof message ||
                message.kind == Message::Kind::stop)
                return 0;
            self->handlers.on_notice(message.notice);
            self->handled.fetch_add(1);
        }
    }

    void post(const Message& message) {
        if (message.kind == Message::Kind::notice) posted.fetch_add(1);
        DWORD written = 0;
        ::WriteFile(pipe_write, &message, sizeof message, &written, nullptr);
    }
};

namespace {

// The system's callbacks take no argument of ours, so they find the watch here. There is room for
// one: a second watch alive at the same time would replace the first.
std::atomic<EndingWatch::Impl*> active{nullptr};

// Hands a crash to the run's ending, which ends the process; returns when
// it cannot be handed over or the ending did not come in time.
void hand_over_crash(EndingWatch::Impl& watch, const Notice& notice) {
    const DWORD self = ::GetCurrentThreadId();
    // The watcher cannot end the run, nor the run's own thread outside a
    // case (it is the one that reports).
    if (self == watch.watcher_id || (self == watch.creator_id && !notice.crashed)) return;
    if (watch.crash_handed_over.exchange(true)) {
        for (;;) sleep_seconds(EndingWatch::crash_grace_seconds);  // the first crash's ending ends the process
    }
    watch.post(Message{Message::Kind::notice, notice});
    sleep_seconds(EndingWatch::crash_grace_seconds);
    write_all(stderr_fd, "error: the run did not end within 5 s of the crash\n");
}

BOOL WINAPI on_console_event(DWORD event) {
    EndingWatch::Impl* watch = active.load();
    if (!watch) return FALSE;
    const unsigned signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    const ULONGLONG now = ::GetTickCount64();
    unsigned first = 0;
    if (watch->first_interrupt.compare_exchange_strong(first, signal)) {
        watch->first_interrupt_at.store(now);
        watch->post(Message{Message::Kind::notice, Notice{Notice::Kind::interrupt, signal, nullptr}});
    } else {
        // The same event again at once or soon after is the same request;
        // another one, or the same one later, ends the process at once.
        const ULONGLONG first_at = watch->first_interrupt_at.load();
        if (first != signal || (first_at != 0 && now - first_at >= repeat_window_ms)) {
            remove_abrupt_end_files();
            ::TerminateProcess(::GetCurrentProcess(), 128 + signal);
        }
    }
    // The system ends the process as soon as the handler of a closing
    // console returns: wait for the run's ending instead.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    const unsigned code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    EndingWatch::Impl* watch = active.load();
    if (watch) {
        Notice notice{Notice::Kind::crash, code, nullptr};
        // Called on the crashing thread before the hand-over, so that its result is in the notice
        // the watcher gets.
        notice.crashed = watch->handlers.on_crash_thread(notice);
        hand_over_crash(*watch, notice);
        remove_abrupt_end_files();
        // Called for its effect, such as a report; its answer is dropped because the process ends
        // here in any case. The files are removed first, as the filter may not return.
        if (watch->previous_filter) watch->previous_filter(info);
    }
    // Ended here rather than by the system, which may start a debugger.
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Runs on the thread that called abort(). It ends the process itself, with or without a watch, so
// control does not go back into abort().
void on_abort(int signal) {
    if (EndingWatch::Impl* watch = active.load()) {
        Notice notice{Notice::Kind::crash, static_cast<unsigned>(signal), nullptr};
        notice.crashed = watch->handlers.on_crash_thread(notice);
        hand_over_crash(*watch, notice);
        remove_abrupt_end_files();
    }
    ::TerminateProcess(::GetCurrentProcess(), abort_status);
}

}  // namespace

// Always on a thread of its own: `serve` only waits for `stop_serving`.
EndingWatch::EndingWatch(Handlers handlers, Server) : impl_(std::make_unique<Impl>()) {
    impl_->handlers = handlers;
    if (!::CreatePipe(&impl_->pipe_read, &impl_->pipe_write, nullptr, 0)) {
        start_error_ = "CreatePipe: error " + std::to_string(::GetLastError());
        return;
    }
    unsigned id = 0;
    uintptr_t thread = ::_beginthreadex(nullptr, 0, &Impl::watch, impl_.get(), 0, &id);
    if (thread == 0) {
        start_error_ = "_beginthreadex: " + os_error_text(errno);
        ::CloseHandle(impl_->pipe_read);
        ::CloseHandle(impl_->pipe_write);
        return;
    }
    impl_->watcher = reinterpret_cast<HANDLE>(thread);
    impl_->watcher_id = id;
    active.store(impl_.get());
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    impl_->previous_filter = ::SetUnhandledExceptionFilter(on_unhandled_exception);
    impl_->previous_abort = std::signal(SIGABRT, on_abort);
}

void EndingWatch::deliver_pending() const {
    if (start_error_ || ::GetCurrentThreadId() == impl_->watcher_id) return;
    const std::uint64_t posted = impl_->posted.load();
    for (int waited_ms = 0; impl_->handled.load() < posted && waited_ms < pending_wait_ms; ++waited_ms) ::Sleep(1);
}

void EndingWatch::serve() {
    if (start_error_) return;
    impl_->served_out.wait();
}

void EndingWatch::stop_serving() noexcept {
    if (start_error_) return;
    impl_->served_out.raise();
}

void EndingWatch::wait(std::optional<Clock::time_point> until) {
    impl_->woken.wait_and_lower(until);
}

void EndingWatch::wake() noexcept {
    impl_->woken.raise();
}

// The watch has a thread of its own, which serves while the creator waits.
void serve_pending_notices() {}

// The watch has a thread of its own already.
std::optional<std::string> EndingWatch::busy() { return std::nullopt; }

void EndingWatch::idle() noexcept {}

EndingWatch::~EndingWatch() {
    if (start_error_) return;
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    ::SetUnhandledExceptionFilter(impl_->previous_filter);
    std::signal(SIGABRT, impl_->previous_abort == SIG_ERR ? SIG_DFL : impl_->previous_abort);
    active.store(nullptr);
    impl_->post(Message{Message::Kind::stop, {}});
    ::WaitForSingleObject(impl_->watcher, INFINITE);
    ::CloseHandle(impl_->watcher);
    ::CloseHandle(impl_->pipe_read);
    ::CloseHandle(impl_->pipe_write);
}

std::string describe(const Notice& notice) {
    // An abort is a crash too but carries SIGABRT, 22, far below the limit, and so reads "signal
    // 22 (SIGABRT)"; 0xC0000005 reads "exception 0xC0000005 (access violation)".
    if (notice.kind == Notice::Kind::crash && notice.code >= first_exception_code) {
        char code[11];
        hex_code(notice.code, code);
        return std::string("exception ") + code + " (" + exception_name(notice.code) + ")";
    }
    return "signal " + std::to_string(notice.code) + " (" + signal_name(static_cast<int>(notice.code)) + ")";
}

void pause_a_millisecond() noexcept { ::Sleep(1); }

// The same text as `describe`, written from stack buffers, because a crash may have left the heap
// unusable.
void write_description(int fd, const Notice& notice) noexcept {
    if (notice.kind == Notice::Kind::crash && notice.code >= first_exception_code) {
        char code[11];
        hex_code(notice.code, code);
        write_all(fd, "exception ");
        write_all(fd, code);
        write_all(fd, " (");
        write_all(fd, exception_name(notice.code));
        write_all(fd, ")");
        return;
    }
    char digits[12];
    int n = 0;
    // `n == 0` makes the loop run once for 0. For 15 it stores 5, then 1, and the loop below turns
    // them round.
    for (unsigned v = notice.code; n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    char text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    write_all(fd, "signal ");
    write_all(fd, std::string_view(text, static_cast<std::size_t>(n)));
    write_all(fd, " (");
    write_all(fd, signal_name(static_cast<int>(notice.code)));
    write_all(fd, ")");
}

int interrupt_status(const Notice& notice) noexcept { return 128 + static_cast<int>(notice.code); }

void die_of(const Notice& notice) noexcept {
    // An exception code is the status itself, as when the system ends the process; SIGABRT gives
    // 3, and SIGTERM, 15, gives 143.
    const unsigned status = notice.code >= first_exception_code ? notice.code
                            : notice.code == SIGABRT             ? abort_status
                                                                 : 128 + notice.code;
    ::TerminateProcess(::GetCurrentProcess(), status);
    // Reached only if the call above fails; runs no destructors or atexit functions.
    std::_Exit(static_cast<int>(status));
}

void reserve_abrupt_end_files(std::size_t count) { abrupt_end_files.reserve(count); }

int remove_on_abrupt_end(const std::string& path) noexcept {
    std::wstring wide;
    try {
        wide = to_utf16(path);
    } catch (...) {
        return -1;
    }
    if (wide.size() >= sizeof(AbruptEndPath::text) / sizeof(wchar_t)) return -1;
    int taken = -1;
    abrupt_end_files.for_each([&](auto& slot, int index) {
        if (slot.used.load()) return false;
        std::memcpy(slot.path.text, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        slot.used.store(true);
        taken = index;
        return true;
    });
    return taken;
}

void keep_after_abrupt_end(int slot) noexcept {
    abrupt_end_files.for_each([&](auto& file, int index) {
        if (index == slot) file.used.store(false);
        return index == slot;
    });
}

void remove_abrupt_end_files() noexcept {
    abrupt_end_files.for_each([](auto& file, int) {
        if (file.used.exchange(false)) ::DeleteFileW(file.path.text);
        return false;
    });
}

// Code under test may have put in handlers of its own; ours come back. The
// calls are cheap here (no system call), so every case end makes them.
void restore_ending_handlers() noexcept {
    EndingWatch::Impl* watch = active.load();
    if (!watch) return;
    ::SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
}

// A write to a closed pipe fails with an error on Windows, and there is no
// file-size signal.
void catch_write_signals(int) noexcept {}

// Covers the signals that the Windows C runtime defines; other numbers give "signal".
const char* signal_name(int signal) noexcept {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGBREAK: return "SIGBREAK";
    default: return "signal";
    }
}

// A stack overflow is reported from the guaranteed stack the system keeps
// back for the handler.
CrashStack::CrashStack() {
    // A variable, because the call writes the previous guarantee back into it. It acts on the
    // calling thread alone, so each thread to be covered needs its own CrashStack.
    ULONG guarantee = 64 * 1024;
    installed_ = ::SetThreadStackGuarantee(&guarantee) != 0;
}

// The guarantee stays with the thread, and no memory was taken that would have to be given back.
CrashStack::~CrashStack() = default;

}  // namespace platform
