// Running a program to its end with its output captured, per platform: the
// process runner of the test support code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> args;                                   // after the program path
    std::vector<std::pair<std::string, std::string>> env_overrides;  // on top of this process's environment
};

struct SpawnResult {
    std::int32_t exit_code = 0;  // a program ended by signal N reports -N
    std::string stdout_bytes;
    std::string stderr_bytes;
    long peak_rss_kib = 0;  // the program's peak resident memory, where the system tells
};

// Told when the launched program runs and when it may no longer be ended:
// the caller registers and releases its clean-up here.
class SpawnWatcher {
public:
    virtual ~SpawnWatcher() = default;
    // The program runs in a process group (Windows: a job) of its own;
    // `end` ends it and whatever it started, from any thread, until `ended`.
    virtual void started(std::function<void()> end) = 0;
    // The program has exited, and its id is about to be freed.
    virtual void ended() = 0;
};

// Runs the program to its end: standard input is a pipe closed at once, and
// both output streams are read to their end while it runs, whichever has
// data first. Launched programs get the default signal dispositions and an
// empty signal mask, and no descriptor of this process but their three.
// An error is the system's text, prefixed by the failing call where a step
// before the launch failed ("posix_spawnattr_setpgroup: ...").
std::variant<SpawnResult, std::string> run_to_end(const SpawnRequest& request, SpawnWatcher& watcher);

}  // namespace platform
