#include "tests/support/command.h"

#include <memory>
#include <mutex>
#include <optional>

#include "platform/spawn.h"
#include "runner/cleanup.h"

namespace support {

Command& Command::env(std::string name, std::string value) {
    // A linear search keeps names unique, and a replaced variable keeps its place: A=1, B=2, A=3
    // leaves A=3, B=2.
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
// The clean-up is registered before the launch and holds off until the
// program's id is known, so that an ending that comes while the program is
// being started still ends it.
class EndOnInterrupt final : public platform::SpawnWatcher {
public:
    EndOnInterrupt() : launch_(std::make_shared<Launch>()) {
        starting_ = std::unique_lock(launch_->mutex);
        cleanup_.emplace([launch = launch_] {
            std::lock_guard lock(launch->mutex);
            if (launch->end) launch->end();
        });
    }
    void started(std::function<void()> end) override {
        launch_->end = std::move(end);
        starting_.unlock();
    }
    void ended() override { cleanup_.reset(); }

private:
    struct Launch {
        std::mutex mutex;
        std::function<void()> end;  // none until started, and when it failed to start
    };
    std::shared_ptr<Launch> launch_;
    std::optional<runner::Cleanup> cleanup_;
    // Held from before the clean-up is registered until the launch is
    // known; let go before the clean-up is released, which waits for it.
    std::unique_lock<std::mutex> starting_;
};

}  // namespace

std::variant<CommandResult, IoError> run(const Command& command) {
    EndOnInterrupt watcher;
    auto ran = platform::run_to_end(
        platform::SpawnRequest{command.program(), command.args(), command.env_overrides()}, watcher);
    // The string alternative carries the error text; a nonzero exit code is still a CommandResult.
    if (auto* error = std::get_if<std::string>(&ran)) return IoError{command.program(), *error};
    platform::SpawnResult& r = std::get<platform::SpawnResult>(ran);
    return CommandResult{r.exit_code, std::move(r.stdout_bytes), std::move(r.stderr_bytes), r.peak_rss_kib};
}

std::variant<CommandResult, IoError> run(const Command& command, std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    EndOnInterrupt watcher;
    auto started = platform::Child::start(
        platform::SpawnRequest{command.program(), command.args(), command.env_overrides()}, platform::OutputMode::separate);
    if (auto* error = std::get_if<std::string>(&started)) return IoError{command.program(), *error};
    platform::Child& child = *std::get<std::unique_ptr<platform::Child>>(started);
    watcher.started(child.ender());
    bool timed_out = false;
    if (!child.wait(give_up)) {
        timed_out = true;
        child.stop(true);
        // What it started outside its group may still hold the output.
        child.wait(std::nullopt, std::chrono::milliseconds(500));
    }
    watcher.ended();
    platform::SpawnResult r = child.finish();
    return CommandResult{r.exit_code, std::move(r.stdout_bytes), std::move(r.stderr_bytes), r.peak_rss_kib, timed_out};
}

}  // namespace support
