/*
 * Keeps one armed deadline in a mutex-guarded slot and has its own thread act when it passes.
 * `arm` fills or replaces the slot and wakes that thread, while `disarm` empties it. The thread
 * empties the slot before ending the run, so one arming fires at most once.
 */
#include "runner/time_limit_watchdog.h"

#include <system_error>
#include <utility>

#include "runner/shutdown.h"

namespace runner {

std::variant<std::unique_ptr<TimeLimitWatchdog>, std::string> TimeLimitWatchdog::start() {
    std::unique_ptr<TimeLimitWatchdog> watchdog(new TimeLimitWatchdog);
    try {
        // The raw pointer stays valid: the object never moves on the heap, and its destructor
        // joins the thread.
        watchdog->thread_ = std::thread([w = watchdog.get()] { w->watch(); });
    } catch (const std::system_error& e) {
        return "std::thread: " + e.code().message();
    }
    return watchdog;
}

TimeLimitWatchdog::~TimeLimitWatchdog() {
    if (!thread_.joinable()) return;  // never started
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void TimeLimitWatchdog::arm(std::uint64_t loan, shutdown::Interruption why, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        armed_ = Armed{loan, std::move(why), deadline};
    }
    changed_.notify_one();
}

// Needs no notify: the watcher wakes by the old deadline, finds the slot empty and waits again.
void TimeLimitWatchdog::disarm() {
    std::lock_guard lock(mutex_);
    armed_.reset();
}

void TimeLimitWatchdog::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        if (Clock::now() < armed_->deadline) {
            changed_.wait_until(lock, armed_->deadline);
            continue;
        }
        Armed passed = std::move(*armed_);
        armed_.reset();
        // Unlocked, so `arm`, `disarm` and the destructor can take the mutex while the run is
        // being ended.
        lock.unlock();
        // Ends the run from here, unless the loan ended meanwhile.
        shutdown::end_run_for_lent_case(passed.loan, std::move(passed.why));
        lock.lock();
    }
}

}  // namespace runner
