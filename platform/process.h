// The running process, per platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// The id of the running process.
std::uint64_t process_id() noexcept;

// Whether a process with this id exists.
bool process_alive(std::int64_t pid) noexcept;

// The absolute path of the running executable; empty when the system does
// not tell it.
std::filesystem::path self_executable();

// A path that starts the running executable's own image again, even after
// its file was replaced or removed: "/proc/self/exe" on Linux; on Windows,
// which keeps a running executable's file in place, its path.
std::filesystem::path running_image();

// In a process that `parent` launched: this process ends when the parent
// ends, by an interrupt request (SIGTERM on Linux), so that it still ends
// what it launched and removes what it made. Returns 0; ESRCH when the
// parent has ended already; the error of the system call that failed. On
// Windows the job that the parent launched it in does it: always 0.
int end_with_parent(std::uint64_t parent) noexcept;

// Whether the parent that end_with_parent tied this process to has ended
// since. Async-signal-safe.
bool parent_has_ended() noexcept;

// Ends at once, by SIGKILL, the process group that this process leads, this
// process with it: what it launched that nobody else will end. Nothing when
// it leads no group (it would be another's), nor on Windows, where the
// parent's job ends them. Async-signal-safe.
void end_own_process_group() noexcept;

// What this platform's executable file names end in: "" or ".exe".
extern const char* const executable_suffix;

// Runs `program` with `args` (after its own path) in place of this process,
// with `variable` set in its environment. On POSIX the program replaces this
// one, and the call returns only an error text; on Windows, which has no
// exec, it is launched with the same standard handles and waited for, and
// its exit code is returned.
std::variant<int, std::string> replace_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                               const std::pair<std::string, std::string>& variable);

// Calls `hook` when the process is asked to end through exit (and
// quick_exit, where the C library has it), before the C++ library tears
// down what it holds. The hook is registered several times, so that a
// second thread calling exit while the first is held in the hook is held
// too instead of running the process's exit handlers under the run.
void on_exit_request(void (*hook)());

// Ends the process at once with `status`: no destructors, no exit handlers
// and no C runtime lock, so it works while another thread is inside exit.
// For endings where threads of the run are still running.
[[noreturn]] void end_process(int status) noexcept;

// Calls `hook` in the child of every fork from now on, on the forking
// thread (the child's only thread). Where the system has no fork, never.
void on_fork_child(void (*hook)());

// Whether this process is a child that code under test forked from the
// runner's process: such a child is not the runner and never starts,
// reports or ends cases. Async-signal-safe.
bool in_forked_child() noexcept;

}  // namespace platform
