#include "tests/support/command.h"

#include <optional>

#include "platform/spawn.h"
#include "runner/cleanup.h"

namespace support {

Command& Command::env(std::string name, std::string value) {
    for (auto& [n, v] : env_) {
        if (n == name) {
            v = std::move(value);
            return *this;
        }
    }
    env_.emplace_back(std::move(name), std::move(value));
    return *this;
}

namespace {

// An interrupted run ends what the case launched, for as long as it runs.
class EndOnInterrupt final : public platform::SpawnWatcher {
public:
    void started(std::function<void()> end) override { cleanup_.emplace(std::move(end)); }
    void ended() override { cleanup_.reset(); }

private:
    std::optional<runner::Cleanup> cleanup_;
};

}  // namespace

std::variant<CommandResult, IoError> run(const Command& command) {
    EndOnInterrupt watcher;
    auto ran = platform::run_to_end(
        platform::SpawnRequest{command.program(), command.args(), command.env_overrides()}, watcher);
    if (auto* error = std::get_if<std::string>(&ran)) return IoError{command.program(), *error};
    platform::SpawnResult& r = std::get<platform::SpawnResult>(ran);
    return CommandResult{r.exit_code, std::move(r.stdout_bytes), std::move(r.stderr_bytes), r.peak_rss_kib};
}

}  // namespace support

namespace support {

std::variant<CommandResult, IoError> run(const Command& command, std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    auto started = platform::Child::start(
        platform::SpawnRequest{command.program(), command.args(), command.env_overrides()}, platform::OutputMode::separate);
    if (auto* error = std::get_if<std::string>(&started)) return IoError{command.program(), *error};
    platform::Child& child = *std::get<std::unique_ptr<platform::Child>>(started);
    bool timed_out = false;
    {
        runner::Cleanup end_on_interrupt(child.ender());
        if (!child.wait(give_up)) {
            timed_out = true;
            child.stop(true);
            // What it started outside its group may still hold the output.
            child.wait(std::nullopt, std::chrono::milliseconds(500));
        }
    }
    platform::SpawnResult r = child.finish();
    return CommandResult{r.exit_code, std::move(r.stdout_bytes), std::move(r.stderr_bytes), r.peak_rss_kib, timed_out};
}

}  // namespace support
