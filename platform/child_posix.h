// What a launched program's handle holds on POSIX, shared by the two ways a
// program is launched: posix_spawn (spawn_posix.cpp) and the fork server
// (fork_server_posix.cpp). Internal to the platform library.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/spawn.h"

namespace platform {

// A descriptor that is closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int taken) : fd(taken) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() noexcept;
    // Gives the descriptor up without closing it.
    int release() noexcept {
        const int taken = fd;
        fd = -1;
        return taken;
    }
};

// Opens a close-on-exec pipe, so that a program started by another case
// never holds it; 0 or the error number.
int make_pipe(Fd& read, Fd& write) noexcept;

// The error of a failed step of a launch, naming the call.
std::string launch_error(const char* call, int error);

// Notes the process group of a launched program for end_launched_programs,
// until it is forgotten, which happens before the program is reaped (so
// that its id cannot be another's yet).
void track_launched(pid_t group) noexcept;
void forget_launched(pid_t group) noexcept;

// The program's end of the pipe is `write` under the number of `named`, a
// second descriptor of it in this process: a number that this process holds
// cannot be one that the program would inherit from it otherwise.
struct ReportPipe::Ends {
    Fd read, write, named;
};

// What the fork server tells about a program it forked, on the socket that
// belongs to the program. One message each, in this order.
struct ServerNews {
    enum Kind : std::int32_t {
        started,  // value: the program's pid, or minus the error number of fork
        exited,   // value: its exit status
        killed,   // value: the signal that ended it
    };
    std::int32_t kind;
    std::int32_t value;
};

struct Child::Impl {
    static constexpr int report = 2;  // the index of the report pipe among the streams

    pid_t pid = -1;
    Fd streams[3];  // standard output (or both, merged), standard error, and the report pipe
    std::string captured[3];
    std::optional<Clock::time_point> exited_at;
    bool exited = false;
    bool reaped = false;

    // A program that the fork server forked is not a child of this process:
    // its end arrives as news on this socket, and the server reaps it once
    // this end is closed, so its id stays its own until then. -1 for a
    // program that this process spawned.
    Fd served;
    ServerNews end{};  // once `exited`
    // Whether the served program has exited, for stoppers on other threads.
    std::shared_ptr<std::atomic<bool>> served_exit = std::make_shared<std::atomic<bool>>(false);

    int open_streams() const;
    void close_streams();

    // Whether the program has exited, without reaping it.
    bool has_exited();
    // Waits for its exit, without reaping it.
    void wait_for_exit();
    // The same, giving up at `give_up`; whether it exited.
    bool wait_for_exit_until(Clock::time_point give_up);

    // Reads what the streams hold (those of `which`, a bit per index), and
    // the server's news of a served program; `timeout_ms` as poll takes it.
    // Whether anything was ready.
    bool read_some(int timeout_ms, unsigned which = 0b111);

    // Reaps the program: its status into `result`.
    void reap(SpawnResult& result);

private:
    // Reads the server's news of the program's end, waiting for it or not.
    void take_news(bool wait);
};

}  // namespace platform
