#include "platform/fork_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/child_posix.h"
#include "platform/file.h"
#include "platform/fork_posix.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace platform {

// The conversation, all on sockets of the kind that keeps messages whole:
//
//   the run's socket      the run sends each launch as one Request, with
//                         the child's socket, its report pipe's write end
//                         and its output pipes' write ends attached;
//   each child's socket   the run writes the child's name there first,
//                         which the child reads after the fork; the server
//                         answers with ServerNews, `started` and later how
//                         the child ended. Once the run closes its end, the
//                         server reaps the child.
//
// The run ending closes the run's socket, and the server ends with it.

namespace {

struct Request {
    std::int32_t output;  // OutputMode
};

// The child's socket and report pipe, and up to two output pipes.
constexpr int max_request_fds = 4;

// The name travels behind this byte, so that an empty name is a message too.
constexpr char name_mark = 'N';

// Requests to end the run that a terminal or a group sends to every process
// of the run's group: the server leaves them to the run, which ends its
// cases in order and then the server.
constexpr int run_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr std::size_t run_signal_count = sizeof run_signals / sizeof run_signals[0];

// Sends one message, retried on interruption; a run that let go of the
// child's socket no longer hears it, which is no error of the server's.
void tell(int socket, ServerNews news) noexcept {
    while (::send(socket, &news, sizeof news, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Interrupts the wait for work when a child ends; the server looks at its
// children after every wait.
void on_child_end(int) {}

// One child that the server forked and has not reaped.
struct Slot {
    pid_t pid = 0;      // 0: free
    int socket = -1;    // the child's socket; -1 once the run let go of it
    bool exited = false;
};

// The descriptors that arrived with a request.
struct Received {
    int socket = -1;
    int report = -1;
    int output = -1;
    int error_output = -1;

    void close_all() const noexcept {
        for (int fd : {socket, report, output, error_output})
            if (fd >= 0) ::close(fd);
    }
};

class Server {
public:
    // Takes over `control` (the run's socket) and `empty_input` (the read
    // end of a pipe that nobody writes to).
    Server(int control, int empty_input, std::size_t capacity)
        : control_(control), empty_input_(empty_input), self_(::getpid()), slots_(capacity), polled_(capacity + 1),
          polled_slot_(capacity + 1) {}

    // Serves until the run closes its socket, then ends this process. In
    // each child it forks, returns what the child is to do.
    ForkedRequest serve() {
        leave_run_signals_to_the_run();
        // One child at a time: the server waits while its child runs, and
        // the two share a processor well. Children that run side by side
        // would all start on the server's, and crowd it.
        if (slots_.size() == 1) hold_to_this_processor();
        for (;;) {
            nfds_t n = 0;
            polled_[n++] = {control_, POLLIN, 0};
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                if (slots_[i].socket < 0) continue;
                polled_[n] = {slots_[i].socket, 0, 0};  // only its closing is of interest
                polled_slot_[n++] = i;
            }
            const int ready = ::ppoll(polled_.data(), n, nullptr, &waiting_mask_);
            if (ready < 0 && errno != EINTR && errno != EAGAIN) end();  // cannot wait: the run's sockets go with it
            note_exits();
            if (ready <= 0) continue;
            for (nfds_t k = 1; k < n; ++k)
                if (polled_[k].revents & (POLLHUP | POLLERR | POLLNVAL)) let_go(slots_[polled_slot_[k]]);
            const short control = polled_[0].revents;
            if (control & (POLLHUP | POLLERR | POLLNVAL)) end();  // the run is over
            if (control & POLLIN)
                if (std::optional<ForkedRequest> request = take_request()) return std::move(*request);
        }
    }

private:
    // The run's interrupts are for the run; a child's end must interrupt
    // the wait (and must not be ignored, or the system reaps the children
    // before the server has told of their end). The child gets back what
    // the program had.
    void leave_run_signals_to_the_run() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < run_signal_count; ++i) ::sigaction(run_signals[i], &ignore, &program_actions_[i]);
        struct sigaction note {};
        note.sa_handler = on_child_end;
        sigemptyset(&note.sa_mask);
        note.sa_flags = SA_NOCLDSTOP;
        ::sigaction(SIGCHLD, &note, &program_child_action_);
        // Blocked except while waiting, so that no end is missed between a
        // look at the children and the wait.
        sigset_t child_end;
        sigemptyset(&child_end);
        sigaddset(&child_end, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &child_end, &waiting_mask_);
        sigdelset(&waiting_mask_, SIGCHLD);
    }

    [[noreturn]] void end() {
        // The children that still run end with the server (end_with_parent).
        end_process(0);
    }

    // Tells the run of every child that exited since the last look. The
    // child stays unreaped until the run lets go of it, so that its id and
    // process group cannot be another's while the run may still signal them.
    void note_exits() {
        for (Slot& slot : slots_) {
            if (slot.pid == 0 || slot.exited) continue;
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(slot.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid != slot.pid)
                continue;
            slot.exited = true;
            if (slot.socket >= 0)
                tell(slot.socket, info.si_code == CLD_EXITED ? ServerNews{ServerNews::exited, info.si_status}
                                                             : ServerNews{ServerNews::killed, info.si_status});
            else
                reap(slot);
        }
    }

    void let_go(Slot& slot) {
        ::close(slot.socket);
        slot.socket = -1;
        if (slot.exited) reap(slot);
    }

    void reap(Slot& slot) {
        int status;
        while (::waitpid(slot.pid, &status, 0) < 0 && errno == EINTR) {
        }
        slot = Slot{};
    }

    // Reads one request and forks its child; in the child, returns what it
    // is to do. A message that is no whole request is dropped.
    std::optional<ForkedRequest> take_request() {
        Request request{};
        iovec part{&request, sizeof request};
        alignas(cmsghdr) char attached[CMSG_SPACE(sizeof(int) * max_request_fds)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = attached;
        message.msg_controllen = sizeof attached;
        const ssize_t got = ::recvmsg(control_, &message, MSG_CMSG_CLOEXEC);
        if (got == 0) end();
        if (got < 0) return std::nullopt;  // interrupted: looked at again
        int fds[max_request_fds];
        std::size_t count = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t here = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < here; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (count < max_request_fds) fds[count++] = fd;
                else ::close(fd);
            }
        }
        const std::size_t outputs = request.output == static_cast<int>(OutputMode::separate) ? 2
                                    : request.output == static_cast<int>(OutputMode::merged) ? 1
                                                                                            : 0;
        if (got != static_cast<ssize_t>(sizeof request) || count != 2 + outputs) {
            for (std::size_t i = 0; i < count; ++i) ::close(fds[i]);
            return std::nullopt;
        }
        Received received{fds[0], fds[1], outputs > 0 ? fds[2] : -1, outputs > 1 ? fds[3] : -1};
        if (outputs == 1) received.error_output = received.output;
        return fork_for(received);
    }

    std::optional<ForkedRequest> fork_for(Received& received) {
        Slot* free = nullptr;
        for (Slot& slot : slots_)
            if (slot.pid == 0 && !free) free = &slot;
        if (!free) {
            refuse(received, EAGAIN);
            return std::nullopt;
        }
        const pid_t pid = fork_of_the_runner();
        if (pid == 0) return become_child(received);
        if (pid < 0) {
            refuse(received, errno);
            return std::nullopt;
        }
        // The child does it too; whichever is first, the group is there
        // before the run learns of the child.
        ::setpgid(pid, pid);
        tell(received.socket, ServerNews{ServerNews::started, static_cast<std::int32_t>(pid)});
        *free = Slot{pid, received.socket, false};
        received.socket = -1;
        close_received(received);
        return std::nullopt;
    }

    // Tells the run that no child was forked, and why. The name that waits
    // on the child's socket is taken first: a socket closed with a message
    // unread would reset the run's end, and the run could get that reset
    // instead of the answer.
    static void refuse(Received& received, int error) {
        while (::recv(received.socket, nullptr, 0, MSG_DONTWAIT | MSG_TRUNC) < 0 && errno == EINTR) {
        }
        tell(received.socket, ServerNews{ServerNews::started, -error});
        close_received(received);
    }

    static void close_received(Received& received) {
        if (received.error_output == received.output) received.error_output = -1;
        received.close_all();
    }

    // In the child: the program's dispositions and the process's standard
    // streams as a launched program gets them, and none of the server's
    // descriptors.
    ForkedRequest become_child(Received& received) {
        give_back_the_processors();
        for (std::size_t i = 0; i < run_signal_count; ++i) ::sigaction(run_signals[i], &program_actions_[i], nullptr);
        ::sigaction(SIGCHLD, &program_child_action_, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);

        std::string name = read_name(received.socket);
        ::dup2(empty_input_, STDIN_FILENO);
        if (received.output >= 0) {
            ::dup2(received.output, STDOUT_FILENO);
            ::dup2(received.error_output, STDERR_FILENO);
        }
        ::close(control_);
        ::close(empty_input_);
        for (const Slot& slot : slots_)
            if (slot.socket >= 0) ::close(slot.socket);
        const int report = received.report;
        received.report = -1;
        close_received(received);
        return ForkedRequest{std::move(name), std::to_string(report), static_cast<std::uint64_t>(self_)};
    }

    // The name that the run wrote on the child's socket; empty when it is
    // not there (the child then finds nothing of that name to run).
    static std::string read_name(int socket) {
        std::string message(256, '\0');
        for (;;) {
            iovec part{message.data(), message.size()};
            msghdr peek{};
            peek.msg_iov = &part;
            peek.msg_iovlen = 1;
            const ssize_t got = ::recvmsg(socket, &peek, MSG_PEEK);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return {};
            if (peek.msg_flags & MSG_TRUNC) {
                message.resize(message.size() * 2);
                continue;
            }
            message.resize(static_cast<std::size_t>(got));
            break;
        }
        // Taken for good, now that its size is known.
        while (::recv(socket, message.data(), message.size(), 0) < 0 && errno == EINTR) {
        }
        if (message.empty() || message.front() != name_mark) return {};
        return message.substr(1);
    }

    const int control_;
    const int empty_input_;
    const pid_t self_;
    // Made before the first fork; nothing is allocated between forks.
    std::vector<Slot> slots_;
    std::vector<pollfd> polled_;
    std::vector<std::size_t> polled_slot_;
    struct sigaction program_actions_[run_signal_count] {};
    struct sigaction program_child_action_ {};
    sigset_t waiting_mask_{};
};

}  // namespace

struct ForkServer::State {
    pid_t pid = -1;
    Fd control;
};

ForkServer::ForkServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ForkServer::~ForkServer() {
    state_->control.close();
    int status;
    while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::uint64_t ForkServer::process_id() const { return static_cast<std::uint64_t>(state_->pid); }

ForkServer::Started ForkServer::start(std::size_t capacity) {
    // A thread of this process could hold a lock (of the allocator, of the
    // standard streams) at the fork, and the server and every child would
    // find it held for ever.
    if (!only_thread()) return std::string("other threads run in this process");
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return launch_error("socketpair", errno);
    Fd run_end(sockets[0]), server_end(sockets[1]);
    Fd input_read, input_write;
    if (int error = make_pipe(input_read, input_write)) return launch_error("pipe2", error);
    // What the standard streams hold would be written again by every child.
    std::fflush(nullptr);
    const pid_t pid = fork_of_the_runner();
    if (pid < 0) return launch_error("fork", errno);
    if (pid == 0) {
        run_end.close();
        input_write.close();
        Server server(server_end.release(), input_read.release(), capacity == 0 ? 1 : capacity);
        return server.serve();
    }
    auto state = std::make_unique<State>();
    state->pid = pid;
    state->control.fd = run_end.release();
    return std::unique_ptr<ForkServer>(new ForkServer(std::move(state)));
}

std::variant<std::unique_ptr<Child>, std::string> ForkServer::launch(std::string_view name, ReportPipe& report,
                                                                     OutputMode output) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return launch_error("socketpair", errno);
    Fd ours(sockets[0]), theirs(sockets[1]);
    struct {
        Fd read, write;
    } out, err;
    if (output != OutputMode::inherited)
        if (int error = make_pipe(out.read, out.write)) return launch_error("pipe2", error);
    if (output == OutputMode::separate)
        if (int error = make_pipe(err.read, err.write)) return launch_error("pipe2", error);

    std::string named;
    named.reserve(name.size() + 1);
    named += name_mark;
    named += name;
    if (::send(ours.fd, named.data(), named.size(), MSG_NOSIGNAL) < 0) return launch_error("send", errno);

    Request request{static_cast<std::int32_t>(output)};
    iovec part{&request, sizeof request};
    int fds[max_request_fds] = {theirs.fd, report.ends_->write.fd, out.write.fd, err.write.fd};
    const std::size_t count = 2 + (output == OutputMode::merged ? 1 : output == OutputMode::separate ? 2 : 0);
    alignas(cmsghdr) char attached[CMSG_SPACE(sizeof(int) * max_request_fds)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = attached;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* fds_part = CMSG_FIRSTHDR(&message);
    fds_part->cmsg_level = SOL_SOCKET;
    fds_part->cmsg_type = SCM_RIGHTS;
    fds_part->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(fds_part), fds, sizeof(int) * count);
    ssize_t sent;
    while ((sent = ::sendmsg(state_->control.fd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent < 0) return errno == EPIPE ? std::string("the fork server has ended") : launch_error("sendmsg", errno);
    // Only the server, and then the child, hold these now.
    theirs.close();
    out.write.close();
    err.write.close();
    report.ends_->write.close();
    report.ends_->named.close();

    ServerNews news{};
    ssize_t got;
    while ((got = ::recv(ours.fd, &news, sizeof news, 0)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof news) || news.kind != ServerNews::started)
        return std::string("the fork server has ended");
    if (news.value < 0) return launch_error("fork", -news.value);

    auto impl = std::make_unique<Child::Impl>();
    impl->pid = static_cast<pid_t>(news.value);
    track_launched(impl->pid);
    impl->served.fd = ours.release();
    impl->streams[0].fd = out.read.release();
    impl->streams[1].fd = err.read.release();
    impl->streams[Child::Impl::report].fd = report.ends_->read.release();
    return std::unique_ptr<Child>(new Child(std::move(impl)));
}

}  // namespace platform
