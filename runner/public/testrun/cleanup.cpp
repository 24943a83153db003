#include "testrun/cleanup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace runner {

namespace {

// `running` keeps a release waiting until the action it would unregister
// has finished.
struct Action {
    std::function<void()> run;
    Cleanup::When when;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, Action> actions;
    std::size_t running = 0;   // passes under way
    std::size_t given_up = 0;  // of those, how many a later pass stopped waiting for
};

// A pass holds the next one back at most this long: an action that never
// ends (a tear-down that hangs) must not keep the ending that follows from
// running the rest. Each action runs once whatever the passes overlap.
constexpr std::chrono::seconds pass_wait{5};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: case threads may outlive exit
    return *r;
}

}  // namespace

Cleanup::Cleanup(std::function<void()> action, When when) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    id_ = r.next_id++;
    r.actions.emplace(id_, Action{std::move(action), when});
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
    r.idle.wait(lock, [&] { return r.running == 0; });
    r.actions.erase(id_);
    id_ = 0;
}

namespace {

// Takes the actions that `wanted` picks out of the registry and runs them,
// in the order of registration; releases wait meanwhile.
template <class Wanted>
void run_cleanups(Wanted wanted) noexcept {
    Registry& r = registry();
    std::map<std::uint64_t, Action> actions;
    {
        std::unique_lock lock(r.mutex);
        if (!r.idle.wait_for(lock, pass_wait, [&] { return r.running <= r.given_up; })) r.given_up = r.running;
        for (auto at = r.actions.begin(); at != r.actions.end();) {
            if (wanted(at->second)) actions.insert(r.actions.extract(at++));
            else ++at;
        }
        ++r.running;
    }
    for (auto& [id, action] : actions) {
        try {
            action.run();
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(r.mutex);
        --r.running;
        r.given_up = std::min(r.given_up, r.running);
    }
    r.idle.notify_all();
}

}  // namespace

void run_registered_cleanups() noexcept {
    run_cleanups([](const Action&) { return true; });
}

void run_every_ending_cleanups() noexcept {
    run_cleanups([](const Action& action) { return action.when == Cleanup::When::every_ending; });
}

bool every_ending_cleanups_registered() noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return std::any_of(r.actions.begin(), r.actions.end(),
                       [](const auto& entry) { return entry.second.when == Cleanup::When::every_ending; });
}

}  // namespace runner
