#include "runner/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "runner/platform/signals.h"
#include "runner/platform/thread.h"
#include "runner/run.h"

namespace runner {

using Clock = std::chrono::steady_clock;

// What the scheduler shares with its case threads. A case thread holds it
// until its record is queued, so it outlives a scheduler that stopped
// waiting (fail fast, an output error).
struct Scheduler::Shared {
    Shared(std::vector<TestCase> c, ExecuteConfig e) : cases(std::move(c)), execute(std::move(e)) {}

    const std::vector<TestCase> cases;
    const ExecuteConfig execute;

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Completed> completed;
    std::optional<shutdown::Interruption> interruption;
    bool interruption_taken = false;

    void push(std::size_t index, CompletedCase record) {
        std::lock_guard lock(mutex);
        completed.push_back(Completed{index, std::move(record)});
        ready.notify_one();
    }
};

namespace {

struct CaseThreadStart {
    std::shared_ptr<Scheduler::Shared> shared;
    std::size_t index;
};

void case_thread_main(void* raw);

}  // namespace

Scheduler::Scheduler(std::vector<TestCase> cases, SchedulerConfig config)
    : shared_(std::make_shared<Shared>(std::move(cases), config.execute)),
      config_(std::move(config)) {}

Scheduler::~Scheduler() = default;

const std::vector<TestCase>& Scheduler::cases() const { return shared_->cases; }

std::optional<std::size_t> Scheduler::claim_next() {
    if (stopped_ || next_ >= shared_->cases.size() || in_flight_.size() >= config_.max_in_flight) return std::nullopt;
    return next_++;
}

void Scheduler::start(std::size_t index) {
    std::optional<Clock::time_point> deadline;
    if (config_.long_running_limit) deadline = Clock::now() + *config_.long_running_limit;
    in_flight_.push_back(Running{index, deadline});

    shutdown::case_thread_started();
    auto* start = new CaseThreadStart{shared_, index};
    auto error = platform::start_detached_thread(case_thread_main, start, config_.stack_bytes);
    if (!error) return;
    delete start;
    shutdown::case_thread_ended();
    if (!error->at_limit) {
        in_flight_.pop_back();
        throw RunStop("failed to spawn thread to run test: " + error->message);
    }
    // No thread to spare: the case runs here, under the same rules.
    const TestCase& desc = shared_->cases[index];
    shared_->push(index, execute_case(desc, shared_->execute));
}

void Scheduler::skip(std::size_t index) {
    in_flight_.push_back(Running{index, std::nullopt});
    shared_->push(index, CompletedCase{&shared_->cases[index], {Outcome::Kind::ignored, {}}, std::nullopt, {}});
}

Scheduler::Event Scheduler::next() {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (shared_->interruption && !shared_->interruption_taken) {
            shared_->interruption_taken = true;
            return Interrupted{*shared_->interruption};
        }
        if (!shared_->completed.empty()) {
            Completed done = std::move(shared_->completed.front());
            shared_->completed.pop_front();
            lock.unlock();
            std::erase_if(in_flight_, [&](const Running& r) { return r.index == done.index; });
            return done;
        }
        Running* earliest = nullptr;
        for (Running& r : in_flight_)
            if (r.deadline && (!earliest || *r.deadline < *earliest->deadline)) earliest = &r;
        if (!earliest) {
            shared_->ready.wait(lock);
            continue;
        }
        if (*earliest->deadline <= Clock::now()) {
            earliest->deadline.reset();
            return DeadlinePassed{earliest->index};
        }
        shared_->ready.wait_until(lock, *earliest->deadline);
    }
}

void Scheduler::stop() { stopped_ = true; }

void Scheduler::interrupt(shutdown::Interruption why) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->interruption) shared_->interruption = std::move(why);
    shared_->ready.notify_one();
}

std::vector<std::size_t> Scheduler::in_flight() const {
    std::vector<std::size_t> indices;
    for (const Running& r : in_flight_) indices.push_back(r.index);
    return indices;
}

namespace {

void case_thread_main(void* raw) {
    std::unique_ptr<CaseThreadStart> start(static_cast<CaseThreadStart*>(raw));
    {
        platform::CrashStack crash_stack;
        const TestCase& desc = start->shared->cases[start->index];
        platform::name_current_thread(desc.name);
        CompletedCase record = execute_case(desc, start->shared->execute);
        start->shared->push(start->index, std::move(record));
        start.reset();
    }
    shutdown::case_thread_ended();
}

}  // namespace

}  // namespace runner
