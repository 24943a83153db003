// How a launched program ended, per platform: the words for it, and whether
// it ended as a case that expects the end of its process asked
// (runner/death.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/spawn.h"

namespace platform {

// "exited with status 3", or abnormal_end's words ("killed by signal 11
// (SIGSEGV)", "ended by exception 0xC0000005 (access violation)").
std::string end_text(const SpawnResult& result);

// Whether the program exited with `status` (0 to 255) by itself. On Windows
// an exit code from 0xC0000000 on is an exception, not a status.
bool exited_with(const SpawnResult& result, std::uint32_t status);

// Whether the program ended as the signal ends a process. POSIX: killed by
// it. Windows, which ends no process by a signal: SIGABRT as abort ends it
// (status 3); SIGSEGV, SIGILL and SIGFPE by an exception that POSIX reports
// by that signal (an access violation or a stack overflow is SIGSEGV, an
// integer division by zero SIGFPE).
bool ended_by_signal(const SpawnResult& result, int signal);

// The words for that ending: "killed by signal 6 (SIGABRT)"; Windows "ended
// by signal 22 (SIGABRT)".
std::string signal_end_text(int signal);

// Whether the program was ended by the exception `code`: Windows only; no
// process ends so elsewhere.
bool ended_by_exception(const SpawnResult& result, std::uint32_t code);

// "ended by exception 0xC0000005 (access violation)".
std::string exception_end_text(std::uint32_t code);

}  // namespace platform
