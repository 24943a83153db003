#include "platform/fork_server.h"

namespace platform {

// There is no fork: programs are launched from their files (Child::start).
struct ForkServer::State {};

ForkServer::ForkServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ForkServer::~ForkServer() = default;

std::uint64_t ForkServer::process_id() const { return 0; }

ForkServer::Started ForkServer::start(std::size_t) { return std::string("this system has no fork"); }

std::variant<std::unique_ptr<Child>, std::string> ForkServer::launch(std::string_view, ReportPipe&, OutputMode) {
    return std::string("this system has no fork");
}

}  // namespace platform
