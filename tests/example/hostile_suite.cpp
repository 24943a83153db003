// Cases that end a run in every way but the normal one, or that do to the
// process what no case should, for the runner's ending tests. Select them by
// name; running them all at once makes no sense.
//   HOSTILE_PID_DIR  where the cases that launch a program record its pid
//                    (and the grandchild's, for waits_on_grandchild)
//   HOSTILE_LOCALE   the locale that sets_locale switches to
//   HOSTILE_GRACE_MS how long abandoned cases get to end (default as for users)
//   HOSTILE_FORK_CHILD  what the child of `forks` does (see there)
//   HOSTILE_FLAKY_DIR   where `flaky` notes that it has failed once
//   HOSTILE_FLAKY_DELAY_MS  how long each try of `flaky` takes (default 0)
//   HOSTILE_CRASH_FILE  the file whose appearance makes `crashes_on_request` crash
//   HOSTILE_CASE_PID_DIR  where the cases that wait on a program record
//                    their own process's pid
//   HOSTILE_OWN_COPY the file of the running suite (a copy made for the
//                    purpose), which `replaces_own_executable` and
//                    `removes_own_executable` replace or remove
//   HOSTILE_INHERITED_FDS  the descriptors that a shell launched from outside
//                    the suite lists (default "0\n1\n2\n")
//   HOSTILE_START_LOG  a file to which every start of the program (its static
//                    initialisation) appends a line
//   HOSTILE_THREAD_AT_START  when set, static initialisation starts a thread
//                    that runs for the program's life, as a library might
//   HOSTILE_OWN_FILES_DIR  where `closes_descriptors_it_did_not_open` opens
//                    its own files (default: the null device)
//   HOSTILE_PARENT_PID_DIR  where `waits_on_child` and `records_its_parent`
//                    record the pid of their process's parent
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "runner/check.h"
#include "runner/run_main.h"
#include "runner/shared_resource.h"
#include "runner/skip.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

// What the program does when it starts, before main: notes the start, and
// starts a thread if asked to.
struct AtStart {
    AtStart() {
        if (const char* log = std::getenv("HOSTILE_START_LOG")) std::ofstream(log, std::ios::app) << ::getpid() << '\n';
        if (std::getenv("HOSTILE_THREAD_AT_START")) std::thread([] {
                for (;;) std::this_thread::sleep_for(1h);
            }).detach();
    }
} at_start;

void aborts() {
    std::cout << "captured before abort\n";
    std::abort();
}

void exits_after_delay() {
    std::this_thread::sleep_for(200ms);
    std::exit(0);
}

void quick_exits_after_delay() {
    std::this_thread::sleep_for(200ms);
    std::quick_exit(0);
}

void fails() { CHECK(false); }

[[noreturn]] void hangs() {
    for (;;) std::this_thread::sleep_for(1h);
}

// A case carries its name on whichever thread runs it (the kernel keeps 15
// bytes of it).
void is_named_thread() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    CHECK(std::getline(comm, name));
    CHECK_EQ(name, "is_named_thread");
}

void hostile_message() { CHECK_MSG(false, "bad \xC3\x28 byte, \xFF and \x01"); }

void ignored_with_hostile_reason() {}

struct NullWhat : std::exception {
    const char* what() const noexcept override { return nullptr; }
};
void null_what() { throw NullWhat(); }

volatile bool keep_going = true;
int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!keep_going) return frame[0];
    return recurse(depth + 1) + frame[0];
}
void overflows_stack() {
    std::cout << "captured before the overflow\n";
    recurse(0);
}

// Not null, so that no sanitizer reports the store before it faults.
volatile std::uintptr_t unmapped_address = 16;
void segfaults() {
    std::cout << "captured before the fault\n";
    *reinterpret_cast<int*>(unmapped_address) = 1;
}

// A thread of the case's own, which runs no case, ends the process through
// std::terminate.
void terminates_on_its_own_thread() {
    std::thread thrower([] { throw std::runtime_error("nobody catches this"); });
    thrower.join();
}

// A thread that belongs to no case, still writing when the run ends.
void starts_detached_writer() {
    static std::atomic<bool> wrote{false};
    std::thread([] {
        for (;;) {
            std::cout << "stray output\n";
            wrote = true;
            std::this_thread::sleep_for(1ms);
        }
    }).detach();
    while (!wrote) std::this_thread::sleep_for(1ms);
}

// A file appears in the directory only once it holds the pid (`ls`, which
// the tests count with, leaves out the hidden one it is written as).
std::string pid_record_command(const char* pid_of) {
    const char* dir = std::getenv("HOSTILE_PID_DIR");
    if (!dir) return "true";
    const std::string quoted_dir = "'" + std::string(dir) + "'";
    return "f=$(mktemp -p " + quoted_dir + " .partXXXXXX) && echo " + pid_of + " > \"$f\" && mv \"$f\" " + quoted_dir +
           "/pid" + pid_of;
}

// Writes `pid` into a new file in the directory that `variable` names, if
// it is set; as for pid_record_command, the file appears whole.
void record_pid(const char* variable, pid_t pid) {
    const char* dir = std::getenv(variable);
    if (!dir) return;
    // A part of the writer's own: the cases that run at once record the
    // same parent.
    const std::string part = std::string(dir) + "/.part" + std::to_string(::getpid()) + "_" + std::to_string(pid);
    std::ofstream(part) << pid << '\n';
    CHECK(std::rename(part.c_str(), (std::string(dir) + "/pid" + std::to_string(pid)).c_str()) == 0);
}

// Holds a scratch directory and waits on a program that does not end.
void waits_on_child() {
    record_pid("HOSTILE_CASE_PID_DIR", ::getpid());
    record_pid("HOSTILE_PARENT_PID_DIR", ::getppid());
    auto scratch = UNWRAP(support::ScratchDir::create());
    auto result = support::run(support::Command("/bin/sh").arg("-c").arg(pid_record_command("$$") + "; exec sleep 60"));
    CHECK(std::holds_alternative<support::CommandResult>(result));
    static_cast<void>(scratch);
}

// The program it waits on starts one of its own in the background.
void waits_on_grandchild() {
    auto scratch = UNWRAP(support::ScratchDir::create());
    std::string script = "sleep 60 & " + pid_record_command("$!") + "; wait";
    auto result = support::run(support::Command("/bin/sh").arg("-c").arg(script));
    CHECK(std::holds_alternative<support::CommandResult>(result));
    static_cast<void>(scratch);
}

// Fails after the others of a fail-fast run have started and launched.
void fails_after_delay() {
    std::this_thread::sleep_for(300ms);
    CHECK(false);
}

// Holds a scratch directory, launches a program, and returns only once the
// program has ended by itself; the runner must not wait for more.
void waits_a_second_on_child() {
    auto scratch = UNWRAP(support::ScratchDir::create());
    auto result = support::run(support::Command("/bin/sh").arg("-c").arg(pid_record_command("$$") + "; sleep 1"));
    CHECK(std::holds_alternative<support::CommandResult>(result));
}

void crashes_after_delay() {
    std::this_thread::sleep_for(300ms);
    segfaults();
}

// Crashes once the test asks for it, so that the test decides what happens
// first.
void crashes_on_request() {
    const char* file = std::getenv("HOSTILE_CRASH_FILE");
    CHECK_MSG(file, "HOSTILE_CRASH_FILE is not set");
    for (;;) {
        if (std::FILE* asked = std::fopen(file, "r")) {
            std::fclose(asked);
            segfaults();
        }
        std::this_thread::sleep_for(10ms);
    }
}

// A breakpoint trap, raised by the processor where the build knows its trap
// instruction; elsewhere the signal raised on the case's own thread.
void traps() {
    std::cout << "captured before the trap\n";
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("int3");
#else
    ::raise(SIGTRAP);
#endif
}

// What a system call filter does to a call it forbids.
void raises_sigsys() { ::raise(SIGSYS); }

// Gives every signal that the runner handles its default action back, as
// code under test may; the runner's clean ending must still come.
void resets_signal_dispositions() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV,
                       SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ})
        CHECK(::signal(signal, SIG_DFL) != SIG_ERR);
}

// Relative report paths must not follow it.
void changes_directory() { CHECK(::chdir("/") == 0); }

// A failure whose report is far larger than a pipe holds.
void prints_much_and_fails() {
    const std::string line(99, 'x');
    for (int i = 0; i < 4000; ++i) std::cout << line << '\n';
    CHECK(false);
}

// Fails on its first try and passes on the next (a marker file says which
// try it is, so that it works in a process of its own too).
void flaky() {
    if (const char* delay = std::getenv("HOSTILE_FLAKY_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(delay, nullptr, 10)));
    const char* dir = std::getenv("HOSTILE_FLAKY_DIR");
    CHECK_MSG(dir, "HOSTILE_FLAKY_DIR is not set");
    const std::string marker = std::string(dir) + "/flaky.tried";
    if (std::FILE* seen = std::fopen(marker.c_str(), "r")) {
        std::fclose(seen);
        std::cout << "second try\n";
        return;
    }
    std::FILE* note = std::fopen(marker.c_str(), "w");
    CHECK(note);
    std::fclose(note);
    std::cout << "first try\n";
    CHECK_MSG(false, "fails on its first try");
}

// Ignores the request to end, records its process's pid, and waits: only
// being ended at once ends it.
void ignores_sigterm() {
    std::signal(SIGTERM, SIG_IGN);
    record_pid("HOSTILE_PID_DIR", ::getpid());
    for (;;) std::this_thread::sleep_for(1h);
}

// Each passes, and then its process does not end well.
void exits_23_at_exit() {
    std::cout << "passed before the exit\n";
    std::atexit([] { std::_Exit(23); });
}
void aborts_at_exit() {
    std::cout << "passed before the exit\n";
    std::atexit([] { std::abort(); });
}
struct HangsWhenDestroyed {
    ~HangsWhenDestroyed() {
        for (;;) std::this_thread::sleep_for(1h);
    }
};
void hangs_at_exit() {
    static HangsWhenDestroyed hangs;
    std::cout << "passed before the exit\n";
}

// Runs this same suite with a selection of its own (HOSTILE_NESTED marks
// that run): it must get that selection and its own exit status, whatever
// mode this run is in.
void launches_itself() {
    CHECK_MSG(!std::getenv("HOSTILE_NESTED"), "the launched suite ran the case of the run that launched it");
    const std::string self = platform::utf8_of(platform::self_executable());
    auto run_selected = [&self](const char* name) {
        // Its reports go nowhere near this run's report files.
        return UNWRAP(support::run(support::Command("/bin/sh")
                                       .arg("-c")
                                       .arg("unset TESTRUN_JUNIT_PATH TESTRUN_JSON_PATH; exec \"$0\" --exact \"$1\"")
                                       .arg(self)
                                       .arg(name)
                                       .env("HOSTILE_NESTED", "1")));
    };
    support::CommandResult failing = run_selected("fails");
    CHECK_EQ(failing.exit_code, 101, failing.stdout_bytes);
    CHECK_MSG(failing.stdout_bytes.find("test fails ... FAILED\n") != std::string::npos &&
                  failing.stdout_bytes.find("test result: FAILED. 0 passed; 1 failed;") != std::string::npos,
              "unexpected report: ", failing.stdout_bytes);
    support::CommandResult passing = run_selected("is_named_thread");
    CHECK_EQ(passing.exit_code, 0, passing.stdout_bytes);
    CHECK_MSG(passing.stdout_bytes.find("test result: ok. 1 passed; 0 failed;") != std::string::npos,
              "unexpected report: ", passing.stdout_bytes);
}

// A program that the case launches holds no descriptor of the runner's:
// the same ones as a program launched from outside the suite.
void launched_program_inherits_nothing() {
    const char* outside = std::getenv("HOSTILE_INHERITED_FDS");
    auto listed = UNWRAP(support::run(support::Command("/bin/sh").arg("-c").arg("ls /proc/$$/fd")));
    CHECK_EQ(listed.stdout_bytes, std::string(outside ? outside : "0\n1\n2\n"));
}

// The suite's own file, when it is the copy that the test made for these
// cases (so that no other file is ever touched).
std::filesystem::path own_copy() {
    const char* copy = std::getenv("HOSTILE_OWN_COPY");
    CHECK_MSG(copy, "HOSTILE_OWN_COPY is not set");
    std::error_code ec;
    CHECK_MSG(std::filesystem::equivalent(copy, platform::running_image(), ec), "HOSTILE_OWN_COPY is not the running suite");
    return copy;
}

// Puts another program in the place of the running suite's file, as a
// rebuild would.
void replaces_own_executable() {
    const std::filesystem::path copy = own_copy();
    const std::filesystem::path next = copy.string() + ".next";
    std::ofstream(next) << "#!/bin/sh\necho another program\n";
    CHECK(::chmod(next.c_str(), 0755) == 0);
    CHECK(std::rename(next.c_str(), copy.c_str()) == 0);
}

void removes_own_executable() { CHECK(std::filesystem::remove(own_copy())); }

void loops_for_ever() {
    volatile bool spin = true;
    while (spin) {
    }
}

void exits_at_once() { ::_exit(0); }

void execs() { ::execl("/bin/sh", "sh", "-c", "echo replaced by another program", static_cast<char*>(nullptr)); }

// Output that only a process of its own can capture.
void prints_raw_and_fails() {
    std::printf("printed with printf\n");
    std::fflush(stdout);
    CHECK(std::system("echo printed by a child process") == 0);
    CHECK(false);
}

// Forks and waits for the child, which does what HOSTILE_FORK_CHILD says:
//   return  returns from the case body as the parent would
//   fail    a failed check in the child
//   exit    exit(7)
//   crash   a bad pointer
void forks() {
    std::string what = std::getenv("HOSTILE_FORK_CHILD") ? std::getenv("HOSTILE_FORK_CHILD") : "return";
    std::cout << "parent before fork\n";
    pid_t child = ::fork();
    CHECK(child >= 0);
    if (child == 0) {
        std::cout << "child output\n";
        if (what == "fail") CHECK_MSG(false, "failed in the child");
        if (what == "exit") std::exit(7);
        if (what == "crash") *reinterpret_cast<volatile int*>(unmapped_address) = 1;
        return;
    }
    int status = 0;
    CHECK(::waitpid(child, &status, 0) == child);
    std::cout << "child status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)) << "\n";
}

void exits_its_thread() {
    std::cout << "before pthread_exit\n";
    ::pthread_exit(nullptr);
}

void cancels_its_thread() {
    ::pthread_cancel(::pthread_self());
    for (;;) {
        ::pthread_testcancel();
        std::this_thread::sleep_for(1ms);
    }
}

void records_its_parent() { record_pid("HOSTILE_PARENT_PID_DIR", ::getppid()); }

// What its process holds beyond the standard streams, by kind (a pipe, a
// socket, a file's path), sorted: the same whichever way the process was
// started.
void lists_its_descriptors() {
    std::multiset<std::string> kinds;
    DIR* fds = ::opendir("/proc/self/fd");
    CHECK(fds != nullptr);
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(fds)) continue;
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(std::string("/proc/self/fd/") + entry->d_name, ec).string();
        kinds.insert(target.substr(0, target.find(':')));
    }
    ::closedir(fds);
    for (const std::string& kind : kinds) std::cout << "holds " << kind << '\n';
}

// Says how many threads its process runs while it runs.
void counts_its_threads() {
    std::size_t threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) threads += entry.is_directory();
    std::cout << "threads: " << threads << '\n';
}

// Says on how many processors its process may run.
void counts_its_processors() {
    cpu_set_t allowed;
    CHECK(::sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    std::cout << "processors: " << CPU_COUNT(&allowed) << '\n';
}

// Says on how many processors the process that started it may run: in the
// isolation mode the fork server, or the run.
void counts_its_parents_processors() {
    cpu_set_t allowed;
    CHECK(::sched_getaffinity(::getppid(), sizeof allowed, &allowed) == 0);
    std::cout << "parent's processors: " << CPU_COUNT(&allowed) << '\n';
}

// Each starts from the program as it was before any case ran: the first
// mark is its own.
int marks = 0;
void marks_the_program() {
    CHECK_EQ(++marks, 1);
    CHECK_MSG(!std::getenv("HOSTILE_MARKED"), "found the mark of another case in the environment");
    CHECK(::setenv("HOSTILE_MARKED", "1", 1) == 0);
}

// Leave the shared streams in a state the next case must not inherit.
void unsyncs_stdio() {
    std::ios::sync_with_stdio(false);
    std::cout << "written after unsyncing\n";
}
void breaks_cout() {
    std::cout << std::hex << std::setfill('*') << std::setprecision(2) << std::showpos;
    std::cout.setstate(std::ios::badbit);
}
void sets_locale() {
    const char* locale = std::getenv("HOSTILE_LOCALE");
    CHECK_MSG(locale && std::setlocale(LC_ALL, locale), "cannot switch to the locale ", locale ? locale : "(unset)");
    std::this_thread::sleep_for(50ms);
}

// Runs after the stream cases (by name): its output must be captured and
// formatted as if they had never run.
void zz_prints_and_fails() {
    std::cout << 255 << ' ' << 1.5 << std::setw(4) << 7 << " captured" << std::endl;
    CHECK(false);
}

// A resource shared by the run's cases whose tear-down finds something
// wrong, and goes on.
struct CheckedWhenTornDown {
    ~CheckedWhenTornDown() { SOFT_CHECK_MSG(false, "the shared resource was left dirty"); }
};
runner::SharedResource<CheckedWhenTornDown> checked_when_torn_down;
void shares_a_resource_that_fails_its_tear_down() { static_cast<void>(checked_when_torn_down.get()); }

// A shared resource whose tear-down never ends; it records the process's
// pid (HOSTILE_PID_DIR) once it has begun.
struct HangsWhenTornDown {
    ~HangsWhenTornDown() {
        if (const char* dir = std::getenv("HOSTILE_PID_DIR")) {
            const std::string part = std::string(dir) + "/.part_tear_down";
            std::ofstream(part) << ::getpid() << '\n';
            std::rename(part.c_str(), (std::string(dir) + "/tear_down").c_str());
        }
        for (;;) std::this_thread::sleep_for(1h);
    }
};
runner::SharedResource<HangsWhenTornDown> hangs_when_torn_down;
void shares_a_resource_that_hangs_in_its_tear_down() { static_cast<void>(hangs_when_torn_down.get()); }

// Leaves the process group that its run made for it, for the one its
// parent is in, records its pid, and waits: only its own pid reaches it.
void leaves_its_process_group() {
    CHECK(::setpgid(0, ::getpgid(::getppid())) == 0);
    record_pid("HOSTILE_CASE_PID_DIR", ::getpid());
    for (;;) std::this_thread::sleep_for(1h);
}

// Closes every descriptor above the standard streams, as code that cleans
// up before it runs something may, and opens files of its own, which take
// the numbers that the runner's files had. They are still its own when the
// process ends: an exit handler writes "mine" into each.
int own_files[16];
void closes_descriptors_it_did_not_open() {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    const char* dir = std::getenv("HOSTILE_OWN_FILES_DIR");
    for (int i = 0; i < 16; ++i) {
        const std::string path = dir ? std::string(dir) + "/own" + std::to_string(i) : std::string("/dev/null");
        own_files[i] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        CHECK(own_files[i] >= 0);
    }
    std::atexit([] {
        for (int fd : own_files) static_cast<void>(::write(fd, "mine\n", 5));
    });
}

// Closes every pipe that it did not open and that is open for reading, as
// code that closes "its" descriptor twice may close the runner's, and
// fails.
void closes_read_pipes_it_did_not_open() {
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat file {};
        if (::fstat(fd, &file) == 0 && S_ISFIFO(file.st_mode) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
            ::close(fd);
    }
    CHECK(false);
}

// Sends its process a request to end, which ends it, and waits for it.
void raises_sigterm() {
    ::raise(SIGTERM);
    std::this_thread::sleep_for(30s);
}

// Skips itself, and then its process does not end well.
void skips_and_exits_23_at_exit() {
    std::cout << "skipped before the exit\n";
    std::atexit([] { std::_Exit(23); });
    runner::skip("not here");
}

constexpr runner::TestCase unit(std::string_view name, runner::CaseBody body) {
    return runner::TestCase{.name = name, .kind = runner::CaseKind::unit, .body = body};
}

constexpr runner::TestCase killed_by(runner::TestCase c, int signal) {
    c.expected_death = {runner::ExpectedDeath::Kind::signal, static_cast<std::uint32_t>(signal)};
    return c;
}

constexpr runner::TestCase exits_with(runner::TestCase c, int status) {
    c.expected_death = {runner::ExpectedDeath::Kind::exit_status, static_cast<std::uint32_t>(status)};
    return c;
}

constexpr runner::TestCase limited(runner::TestCase c, std::size_t seconds) {
    c.time_limit_seconds = seconds;
    return c;
}

constexpr runner::TestCase ignored(runner::TestCase c, std::string_view reason) {
    c.ignore = true;
    c.ignore_message = reason;
    return c;
}

constexpr runner::TestCase cases[] = {
    unit("aborts", aborts),
    unit("aborts_at_exit", aborts_at_exit),
    unit("breaks_cout", breaks_cout),
    unit("cancels_its_thread", cancels_its_thread),
    unit("changes_directory", changes_directory),
    unit("closes_descriptors_it_did_not_open", closes_descriptors_it_did_not_open),
    unit("closes_read_pipes_it_did_not_open", closes_read_pipes_it_did_not_open),
    unit("counts_its_parents_processors", counts_its_parents_processors),
    unit("counts_its_processors", counts_its_processors),
    unit("counts_its_threads", counts_its_threads),
    unit("crashes_after_delay", crashes_after_delay),
    unit("crashes_on_request", crashes_on_request),
    unit("execs", execs),
    unit("exits_23_at_exit", exits_23_at_exit),
    unit("exits_after_delay", exits_after_delay),
    unit("exits_at_once", exits_at_once),
    unit("exits_its_thread", exits_its_thread),
    unit("fails", fails),
    unit("fails_after_delay", fails_after_delay),
    unit("flaky", flaky),
    unit("forks", forks),
    unit("hangs", hangs),
    unit("hangs_at_exit", hangs_at_exit),
    limited(unit("hangs_with_own_limit", hangs), 1),
    unit("hostile_message", hostile_message),
    ignored(unit("ignored_with_hostile_reason", ignored_with_hostile_reason), "not \xFF today"),
    unit("ignores_sigterm", ignores_sigterm),
    unit("is_named_thread", is_named_thread),
    unit("launched_program_inherits_nothing", launched_program_inherits_nothing),
    unit("launches_itself", launches_itself),
    unit("leaves_its_process_group", leaves_its_process_group),
    unit("loops_for_ever", loops_for_ever),
    unit("marks_the_program_a", marks_the_program),
    unit("marks_the_program_b", marks_the_program),
    unit("null_what", null_what),
    unit("overflows_stack", overflows_stack),
    unit("prints_much_and_fails", prints_much_and_fails),
    unit("prints_raw_and_fails", prints_raw_and_fails),
    unit("quick_exits_after_delay", quick_exits_after_delay),
    unit("raises_sigsys", raises_sigsys),
    exits_with(unit("raises_sigterm_expecting_exit_143", raises_sigterm), 143),
    killed_by(unit("raises_sigterm_expecting_sigterm", raises_sigterm), SIGTERM),
    unit("records_its_parent", records_its_parent),
    unit("removes_own_executable", removes_own_executable),
    unit("replaces_own_executable", replaces_own_executable),
    unit("resets_signal_dispositions", resets_signal_dispositions),
    unit("segfaults", segfaults),
    unit("sets_locale", sets_locale),
    unit("shares_a_resource_that_fails_its_tear_down", shares_a_resource_that_fails_its_tear_down),
    unit("shares_a_resource_that_hangs_in_its_tear_down", shares_a_resource_that_hangs_in_its_tear_down),
    unit("skips_and_exits_23_at_exit", skips_and_exits_23_at_exit),
    unit("starts_detached_writer", starts_detached_writer),
    unit("terminates_on_its_own_thread", terminates_on_its_own_thread),
    unit("traps", traps),
    unit("unsyncs_stdio", unsyncs_stdio),
    unit("waits_a_second_on_child", waits_a_second_on_child),
    unit("waits_on_child_a", waits_on_child),
    unit("waits_on_child_b", waits_on_child),
    unit("waits_on_child_c", waits_on_child),
    unit("waits_on_grandchild", waits_on_grandchild),
    unit("zz_hostile_name_\xFF\xFE", fails),
    unit("zz_lists_its_descriptors", lists_its_descriptors),
    unit("zz_prints_and_fails", zz_prints_and_fails),
};

}  // namespace

int main(int argc, char** argv) {
    runner::RunLimits limits;
    if (const char* grace = std::getenv("HOSTILE_GRACE_MS"))
        limits.abandon_grace = std::chrono::milliseconds(std::strtoul(grace, nullptr, 10));
    return runner::test_main(argc, argv, cases, limits);
}
