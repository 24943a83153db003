/*
 * Keeps clean-up actions in one process-wide table and runs them outside its lock. A run empties
 * the table and raises `running` in one locked step. A release waits for that flag to fall, so
 * whatever an action refers to can stay alive until the action ends.
 */
#include "runner/cleanup.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace runner {

namespace {

// `running` keeps a release waiting until the action it would unregister
// has finished.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    // Starts at 1 because id 0 marks a handle with nothing registered.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> actions;
    bool running = false;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: case threads may outlive exit
    return *r;
}

}  // namespace

Cleanup::Cleanup(std::function<void()> action) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    id_ = r.next_id++;
    r.actions.emplace(id_, std::move(action));
}

Cleanup& Cleanup::operator=(Cleanup&& other) noexcept {
    if (this != &other) {
        release();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void Cleanup::release() noexcept {
    if (id_ == 0) return;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.idle.wait(lock, [&] { return !r.running; });
    // After a run the id has already left the table, so this erases nothing.
    r.actions.erase(id_);
    id_ = 0;
}

void run_registered_cleanups() noexcept {
    Registry& r = registry();
    std::map<std::uint64_t, std::function<void()>> actions;
    {
        std::unique_lock lock(r.mutex);
        r.idle.wait(lock, [&] { return !r.running; });
        actions.swap(r.actions);
        r.running = true;
    }
    // Runs unlocked, so an action can register another, which waits for a later call.
    for (auto& [id, action] : actions) {
        try {
            action();
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(r.mutex);
        r.running = false;
    }
    r.idle.notify_all();
}

}  // namespace runner
