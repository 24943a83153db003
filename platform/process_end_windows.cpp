/*
 * Judges and words how a launched program ended on Windows, where the exit code alone tells an
 * ordinary status from an exception. The questions go through code_of, which gives the code
 * unsigned, and codes from first_exception_status on are no longer statuses. Signals are matched
 * by the exceptions that stand for them, except SIGABRT, which is matched by abort's status.
 */
#include "platform/process_end.h"

#include <windows.h>

#include <csignal>
#include <initializer_list>

#include "platform/signals.h"

namespace platform {

namespace {

// The status abort() gives on Windows.
constexpr std::uint32_t abort_status = 3;
// Exit codes from here on are the system's: an exception ended the program.
constexpr std::uint32_t first_exception_status = 0xC0000000u;

// Exception codes have the top bit set and are negative as an int: -1073741819 becomes 0xC0000005
// here.
std::uint32_t code_of(const SpawnResult& result) { return static_cast<std::uint32_t>(result.exit_code); }

// The exceptions that POSIX systems report by `signal` for the same fault.
bool stands_for(int signal, std::uint32_t code) {
    auto any_of = [code](std::initializer_list<DWORD> codes) {
        for (DWORD c : codes)
            if (code == c) return true;
        return false;
    };
    switch (signal) {
    case SIGSEGV:
        return any_of({EXCEPTION_ACCESS_VIOLATION, EXCEPTION_STACK_OVERFLOW, EXCEPTION_IN_PAGE_ERROR,
                       EXCEPTION_ARRAY_BOUNDS_EXCEEDED});
    case SIGILL: return any_of({EXCEPTION_ILLEGAL_INSTRUCTION, EXCEPTION_PRIV_INSTRUCTION});
    case SIGFPE:
        return any_of({EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_INT_OVERFLOW, EXCEPTION_FLT_DIVIDE_BY_ZERO,
                       EXCEPTION_FLT_INVALID_OPERATION, EXCEPTION_FLT_OVERFLOW, EXCEPTION_FLT_UNDERFLOW,
                       EXCEPTION_FLT_INEXACT_RESULT, EXCEPTION_FLT_DENORMAL_OPERAND, EXCEPTION_FLT_STACK_CHECK});
    // A signal without a matching exception, such as SIGTERM, never counts as the ending.
    default: return false;
    }
}

}  // namespace

std::string end_text(const SpawnResult& result) {
    if (auto abnormal = abnormal_end(result)) return *abnormal;
    return "exited with status " + std::to_string(code_of(result));
}

bool exited_with(const SpawnResult& result, std::uint32_t status) {
    // The range test comes first, so an exception code is no status even when `status` holds the
    // same number.
    return code_of(result) < first_exception_status && code_of(result) == status;
}

bool ended_by_signal(const SpawnResult& result, int signal) {
    // Status 3 is an ordinary exit code too, so exited_with(result, 3) holds for the same result.
    if (signal == SIGABRT) return code_of(result) == abort_status;
    return stands_for(signal, code_of(result));
}

std::string signal_end_text(int signal) {
    return "ended by " + describe(Notice{Notice::Kind::crash, static_cast<unsigned>(signal), nullptr});
}

bool ended_by_exception(const SpawnResult& result, std::uint32_t code) { return code_of(result) == code; }

std::string exception_end_text(std::uint32_t code) {
    return "ended by " + describe(Notice{Notice::Kind::crash, code, nullptr});
}

}  // namespace platform
