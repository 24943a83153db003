// Launching a program with its output captured, per platform: the process
// runner of the test support code and of the isolation mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class ReportPipe;
class ForkServer;

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> args;                                   // after the program path
    std::vector<std::pair<std::string, std::string>> env_overrides;  // on top of this process's environment
    // When set, the program also gets the write end of this pipe; a launch
    // that succeeds takes both ends over.
    ReportPipe* report = nullptr;
};

// A pipe on which a launched program reports to this process, apart from
// its output. The program inherits the write end under `name()` (POSIX: a
// descriptor number that is free in the program, whatever else it inherits;
// Windows: a handle value), which the caller passes on its command line; no
// other program inherits it.
class ReportPipe {
public:
    // An error is the system's text, naming the failing call.
    static std::variant<ReportPipe, std::string> open();

    ReportPipe(ReportPipe&& other) noexcept;
    ReportPipe& operator=(ReportPipe&& other) noexcept;
    ~ReportPipe();

    const std::string& name() const { return name_; }

    struct Ends;

private:
    friend class Child;
    friend class ForkServer;
    ReportPipe(std::unique_ptr<Ends> ends, std::string name);
    std::unique_ptr<Ends> ends_;
    std::string name_;
};

// In a program launched with a report pipe: takes over the write end that
// it inherited under `name`, so that nothing it launches in turn inherits
// it. Returns a descriptor for write_all and close_fd (file.h), or -1 with
// the error number in `error` when `name` names no inherited pipe.
int take_report_pipe(std::string_view name, int& error) noexcept;

// Where the program's standard output and error go.
enum class OutputMode {
    separate,   // a pipe each
    merged,     // one pipe for both, so their order is kept (in `stdout_bytes`)
    inherited,  // this process's own; nothing is captured
};

struct SpawnResult {
    // The exit status. A program ended by signal N reports -N; on Windows
    // the exit code as a signed value (an exception code reads negative).
    std::int32_t exit_code = 0;
    bool signalled = false;  // POSIX: ended by the signal -exit_code
    std::string stdout_bytes;
    std::string stderr_bytes;
    long peak_rss_kib = 0;  // the program's peak resident memory, where the system tells
};

// A launched program. It runs in a process group (Windows: a job) of its
// own, with standard input a pipe closed at once, the default signal
// dispositions, an empty signal mask, and no descriptor of this process but
// its standard ones (and its report pipe, when it has one). On Windows the
// job ends if this process ends while the program runs. What ends or asks
// the group below reaches the program also when it has left its group
// (POSIX: setpgid), since its own id is signalled then too.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    // An error is the system's text, prefixed by the failing call where a
    // step before the launch failed ("posix_spawnattr_setpgroup: ...").
    static std::variant<std::unique_ptr<Child>, std::string> start(const SpawnRequest& request, OutputMode output);

    // Ends the program's group if it still runs, and reaps the program.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads the output while the program runs, whichever stream has data
    // first, until the program has exited and its output has ended; false
    // when `give_up` passes first. Programs that it started may hold the
    // output open after it exited: with `linger`, reading stops that long
    // after its exit and what it started is ended; without, reading goes on
    // to the end of the output. The program is not reaped yet.
    bool wait(std::optional<Clock::time_point> give_up = std::nullopt,
              std::optional<std::chrono::milliseconds> linger = std::nullopt);

    // For a program launched with a report pipe: reads the output and the
    // report while the program runs, until the report ends (the program
    // closed its end, or exited; what it wrote before is kept) or, on POSIX,
    // `whole` says that what came is complete (a process that the program
    // forked may hold the pipe open); false when `give_up` passes first. The
    // program is not reaped.
    bool wait_for_report(std::optional<Clock::time_point> give_up,
                         const std::function<bool(std::string_view report)>& whole = nullptr);

    // What the program wrote to its report pipe; complete once
    // `wait_for_report` returned true.
    const std::string& report() const;

    // Asks the program and what it started to end (SIGTERM to its group;
    // Windows ends its job), or ends them at once (SIGKILL).
    void stop(bool at_once) noexcept;

    // A function that ends the program's group at once, from any thread,
    // for as long as the program is not reaped.
    std::function<void()> ender() const;
    // The same, but the program is asked to end first and given `grace` to
    // end (and clean up after itself); then its group is ended at once.
    std::function<void()> stopper(std::chrono::milliseconds grace) const;

    // After `wait` returned true: reaps the program; its status and output.
    SpawnResult finish();

    struct Impl;

private:
    friend class ForkServer;  // launches children too (fork_server.h)
    explicit Child(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Ends at once every program that Child::start launched and that has not
// been reaped yet, with its process group: for a process that is about to
// end abruptly (a second interrupt, a crash that cannot wait for the run's
// ending), whose clean-ups will not run. Async-signal-safe. On Windows the
// programs' jobs end with this process anyway.
void end_launched_programs() noexcept;

// How the program ended when it did not end with an exit status of its own:
// "killed by signal 11 (SIGSEGV)", on Windows "ended by exception 0xC0000005
// (access violation)"; nullopt for an exit status.
std::optional<std::string> abnormal_end(const SpawnResult& result);

// Told when a program that `run_to_end` launched runs and when it may no
// longer be ended: the caller registers and releases its clean-up here.
class SpawnWatcher {
public:
    virtual ~SpawnWatcher() = default;
    // `end` ends the program and whatever it started, from any thread,
    // until `ended`.
    virtual void started(std::function<void()> end) = 0;
    // The program has exited, and its id is about to be freed.
    virtual void ended() = 0;
};

// Runs the program to its end without a time limit: both output streams are
// read to their end while it runs, then it is waited for.
std::variant<SpawnResult, std::string> run_to_end(const SpawnRequest& request, SpawnWatcher& watcher);

}  // namespace platform
