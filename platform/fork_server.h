// A fork server: one small process forked from the program before it starts
// any thread, which then forks a new child of its own for every launch that
// is asked of it. Each child starts from the program as the server was
// forked, never from a state that an earlier child left, and costs a fork
// instead of an exec and the program's whole start-up.
//
// The server runs one thread and allocates nothing between its forks, so
// every child inherits a consistent process. It ends when the process that
// started it closes its socket, and so with that process however it ends;
// its children end with it (end_with_parent).
//
// Where there is no fork (Windows), or other threads already run, there is
// no server: the caller launches programs with Child::start instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/spawn.h"

namespace platform {

// What a child that the server forked is to do, in that child.
struct ForkedRequest {
    std::string name;       // what the launch named, as bytes
    std::string report;     // its report pipe, for take_report_pipe
    std::uint64_t parent;   // the server's pid: the child ends with it (end_with_parent)
};

class ForkServer {
public:
    // Forks the server from this process as it stands. Returns, in this
    // process, the server; in a child that the server forked for a launch,
    // what that child is to do (it never returns in the server itself); or,
    // when there can be no server, why not (no fork on this system, other
    // threads run, a failed call), with nothing changed. `capacity`: the
    // most children that run at once.
    using Started = std::variant<std::unique_ptr<ForkServer>, ForkedRequest, std::string>;
    static Started start(std::size_t capacity);

    // Ends the server: it forks nothing more, and its children that still
    // run end with it.
    ~ForkServer();
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;

    // Has the server fork a child for `name`, as Child::start launches a
    // program: in a process group of its own, standard input an ended pipe,
    // its output merged into one pipe (or this process's own, `inherited`),
    // the report pipe's write end under a name of its own, the default
    // disposition of SIGPIPE and an empty signal mask. The child is no child
    // of this process; the server relays its end. From any thread. An error
    // is the system's text, naming the failing call, or says that the server
    // has ended.
    std::variant<std::unique_ptr<Child>, std::string> launch(std::string_view name, ReportPipe& report,
                                                             OutputMode output);

    // The server's process id.
    std::uint64_t process_id() const;

    struct State;

private:
    explicit ForkServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
