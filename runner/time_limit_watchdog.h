// The time limit of a case that the run's own thread runs itself (no other
// thread was to be had), or of the tear-down it runs after the cases. The run's thread cannot watch the clock while it
// runs a case, so a thread started before the cases watches it and, when
// the limit passes, ends the run from there (shutdown.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "runner/shutdown.h"

namespace runner {

class TimeLimitWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the watching thread; why it could not be started otherwise
    // ("std::thread: Resource temporarily unavailable").
    static std::variant<std::unique_ptr<TimeLimitWatchdog>, std::string> start();

    // Stops and joins the watching thread.
    ~TimeLimitWatchdog();
    TimeLimitWatchdog(const TimeLimitWatchdog&) = delete;
    TimeLimitWatchdog& operator=(const TimeLimitWatchdog&) = delete;

    // From now until `disarm`: once `deadline` passes, the code that the
    // run's thread runs under the loan `loan` (a case, the tear-down of what
    // the cases shared) ends the run for `why`. One at a time.
    void arm(std::uint64_t loan, shutdown::Interruption why, Clock::time_point deadline);
    void disarm();

private:
    struct Armed {
        std::uint64_t loan;
        shutdown::Interruption why;
        Clock::time_point deadline;
    };

    TimeLimitWatchdog() = default;
    void watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Armed> armed_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace runner
