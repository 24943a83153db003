// Cases that do to the processes around them what the runner must survive,
// for tests/e2e/processes_test.cpp: descriptors closed and taken again, the
// signals a launched program inherits, programs left running. Select them
// by name; several fail on purpose.
//   PROCESSES_OWN_FILES_DIR  where the cases that close the runner's
//                    descriptors open their own files (default: the null
//                    device)
//   PROCESSES_PID_DIR  where the cases that launch a program record its pid
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "runner/check.h"
#include "runner/registry.h"

namespace {

// Closes every descriptor from 3 on, as code that "cleans up" what it
// inherited does, and opens sixteen files of its own, which take the
// numbers the runner's descriptors had.
void close_the_runners_descriptors_and_open_own_files() {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    const char* dir = std::getenv("PROCESSES_OWN_FILES_DIR");
    for (int i = 0; i < 16; ++i) {
        const std::string path = dir ? std::string(dir) + "/own" + std::to_string(i) : std::string("/dev/null");
        CHECK(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0);
    }
}

// How /bin/sh ends after it sends itself `signal`: killed by it when the
// signal has its default action, status 3 when the shell inherited it
// ignored (a shell cannot take back what it was started ignoring).
int shell_after_raising(const char* signal) {
    const int status = std::system(("exec /bin/sh -c 'kill -" + std::string(signal) + " $$; exit 3'").c_str());
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

// Its failure must reach the run, although the descriptor it would travel
// on now leads to one of the case's own files.
TESTRUN_CASE(dies_after_a_soft_failure_with_its_own_files, runner::expect_exit(0)) {
    close_the_runners_descriptors_and_open_own_files();
    SOFT_CHECK(1 + 1 == 3);
    std::exit(0);
}

// The same, expecting the status that a case's process that cannot hand on
// its failure would otherwise end with.
TESTRUN_CASE(dies_with_101_after_a_soft_failure_with_its_own_files, runner::expect_exit(101)) {
    close_the_runners_descriptors_and_open_own_files();
    SOFT_CHECK(1 + 1 == 3);
    std::exit(101);
}

// Passes, but its record cannot travel as the descriptor it would travel on
// leads to one of the case's own files.
TESTRUN_CASE(passes_with_its_own_files) { close_the_runners_descriptors_and_open_own_files(); }

// A program that the case launches gets the default actions of the signals
// of writing: a pipeline whose reader went away ends.
TESTRUN_CASE(launches_a_shell_that_raises_sigpipe) { CHECK_EQ(shell_after_raising("PIPE"), -SIGPIPE); }
TESTRUN_CASE(launches_a_shell_that_raises_sigxfsz) { CHECK_EQ(shell_after_raising("XFSZ"), -SIGXFSZ); }

// A case may expect its process to die of a write to a pipe without reader.
TESTRUN_CASE(dies_writing_to_a_pipe_without_reader, runner::expect_signal(SIGPIPE)) {
    int fds[2];
    CHECK(::pipe(fds) == 0);
    ::close(fds[0]);
    static_cast<void>(::write(fds[1], "x", 1));
    CHECK(false);  // not reached when SIGPIPE ends the process
}

// Launches a program into its own process group, as std::system does, and
// waits for it; the program records its pid (PROCESSES_PID_DIR) first.
TESTRUN_CASE(waits_on_a_program_in_its_group) {
    const int status = std::system("exec /bin/sh -c 'echo $$ > \"$PROCESSES_PID_DIR/.part\" && "
                                   "mv \"$PROCESSES_PID_DIR/.part\" \"$PROCESSES_PID_DIR/program\" && exec sleep 300'");
    CHECK_EQ(status, 0);
}

// Gives the signals of writing their default actions, which the runner
// takes back for the cases after it.
TESTRUN_CASE(gives_the_write_signals_their_defaults) {
    CHECK(::signal(SIGPIPE, SIG_DFL) != SIG_ERR);
    CHECK(::signal(SIGXFSZ, SIG_DFL) != SIG_ERR);
}

// A write to a pipe without reader is an error of that write.
TESTRUN_CASE(writes_to_a_pipe_without_reader) {
    int fds[2];
    CHECK(::pipe(fds) == 0);
    ::close(fds[0]);
    CHECK_EQ(::write(fds[1], "x", 1), -1);
    CHECK_EQ(errno, EPIPE);
    ::close(fds[1]);
}
