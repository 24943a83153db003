/*
 * Starts a program on a fresh pseudo-terminal and collects what it writes there until the other
 * side closes or the deadline passes. The parent holds the master side, and the forked child makes
 * the slave side its controlling terminal and its standard streams. Arguments and environment are
 * built before the fork, so the child only has to make system calls. One loop then does the
 * reading, the typing and the timing, and the child is reaped last to get its exit status.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace support {

namespace {

// Reads errno, so it has to be called straight after the call that failed.
std::string failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

std::vector<std::string> environment_for(const Command& command, const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // An overridden variable is dropped here and appended below, so its name does not stand
        // twice with two values.
        const bool dropped = std::find(unset.begin(), unset.end(), name) != unset.end() ||
                             std::any_of(command.env_overrides().begin(), command.env_overrides().end(),
                                         [&](const auto& pair) { return pair.first == name; });
        if (!dropped) env.push_back(std::move(text));
    }
    for (const auto& [name, value] : command.env_overrides()) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

std::variant<TerminalRun, std::string> run_on_terminal(const Command& command, std::size_t columns,
                                                       std::chrono::milliseconds deadline,
                                                       const std::vector<std::string>& unset,
                                                       const std::optional<Typing>& typing) {
    // O_NOCTTY keeps the test process from taking this terminal as its own controlling one;
    // O_CLOEXEC closes the child's copy of the master at execve.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return failed("posix_openpt");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } close_master{master};
    if (::grantpt(master) != 0) return failed("grantpt");
    if (::unlockpt(master) != 0) return failed("unlockpt");
    const char* name = ::ptsname(master);
    if (!name) return failed("ptsname");
    const std::string slave_name = name;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 50;
    // Set before the fork, so the program finds the right width at its first query.
    if (::ioctl(master, TIOCSWINSZ, &size) != 0) return failed("ioctl TIOCSWINSZ");

    // Everything the child needs is made before the fork.
    std::vector<std::string> args{command.program().string()};
    args.insert(args.end(), command.args().begin(), command.args().end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change or go away before
    // execve; the same holds for `envp` and `env`.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_for(command, unset);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) return failed("fork");
    if (pid == 0) {
        // A session of its own, whose controlling terminal is the new one.
        ::setsid();
        const int slave = ::open(slave_name.c_str(), O_RDWR);
        if (slave < 0) ::_exit(126);
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
        if (slave > 2) ::close(slave);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    TerminalRun run;
    bool tried = false;
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and counts as past the deadline. The child
        // leads its own session and group after setsid, so the negative pid addresses that whole
        // group.
        if (left.count() <= 0) {
            run.timed_out = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that ran out of time goes back to the top, where the deadline is noticed.
        if (ready <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.bytes.append(buffer, static_cast<std::size_t>(n));
            // Searches all the bytes so far, so a marker split over two reads is still found;
            // `tried` limits the typing to one attempt.
            if (typing && !tried && run.bytes.find(typing->after) != std::string::npos) {
                tried = true;
                run.typed = ::write(master, typing->keys.data(), typing->keys.size()) ==
                            static_cast<ssize_t>(typing->keys.size());
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO: every descriptor of the terminal's other side is closed
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3, and an end by SIGKILL (9) gives -9.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    return run;
}

}  // namespace support
