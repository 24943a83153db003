// A flag that one thread raises and another waits for: the ending watch's
// "served out", which stays raised, and its "woken", which the wait that it
// ends lowers again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform {

class RaisedFlag {
public:
    using Clock = std::chrono::steady_clock;

    void raise() noexcept {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }

    bool raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }

    // Until the flag is raised, or `until` passes (never: nullopt).
    void wait(std::optional<Clock::time_point> until = std::nullopt) {
        std::unique_lock lock(mutex_);
        wait_locked(lock, until);
    }

    // The same, and lowered again for the next wait.
    void wait_and_lower(std::optional<Clock::time_point> until) {
        std::unique_lock lock(mutex_);
        wait_locked(lock, until);
        raised_ = false;
    }

private:
    void wait_locked(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until) {
        if (until) changed_.wait_until(lock, *until, [this] { return raised_; });
        else changed_.wait(lock, [this] { return raised_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace platform
