#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "runner/platform/signals.h"

namespace runner::platform {

namespace {

std::atomic<void (*)(int)> interrupt_target{nullptr};
std::atomic<bool> interrupted{false};

// The console runs this on a thread of its own for Ctrl-C, Ctrl-Break and
// closing the console window.
BOOL WINAPI on_console_event(DWORD event) {
    int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    auto target = interrupt_target.load();
    if (!target) return FALSE;
    if (interrupted.exchange(true)) std::_Exit(128 + signal);  // a second request ends at once
    target(signal);
    return TRUE;
}

std::atomic<void (*)(int) noexcept> crash_report{nullptr};

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    int signal = code == EXCEPTION_ILLEGAL_INSTRUCTION ? SIGILL
                 : code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_FLT_DIVIDE_BY_ZERO ? SIGFPE
                                                                                               : SIGSEGV;
    if (auto report = crash_report.load()) report(signal);
    return EXCEPTION_CONTINUE_SEARCH;  // the system then ends the process with the exception's code
}

void on_abort(int signal) {
    if (auto report = crash_report.load()) report(signal);
    std::_Exit(3);  // the status abort() gives on Windows
}

}  // namespace

struct InterruptWatch::Impl {};

InterruptWatch::InterruptWatch(void (*on_interrupt)(int signal)) : impl_(std::make_unique<Impl>()) {
    interrupted = false;
    interrupt_target = on_interrupt;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    interrupt_target = nullptr;
}

void on_crash(void (*report)(int signal) noexcept) {
    crash_report.store(report);
    ::SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
}

void ignore_broken_pipe() noexcept {}  // a write to a closed pipe fails with an error on Windows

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
    ULONG guarantee = 64 * 1024;
    installed_ = ::SetThreadStackGuarantee(&guarantee) != 0;
}

CrashStack::~CrashStack() = default;

}  // namespace runner::platform
