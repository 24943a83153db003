// Checks on the threads of a pool, as suites meet them when the code under
// test runs its work on threads of its own: a pool whose workers catch
// nothing (an exception that leaves a task ends the process), and a library
// that takes a function pointer and a `void*`. The "unbound_" cases run their
// pool's tasks without binding them, beside a partner case: run them with
// --test-threads 3 and the filter "unbound_"; each waits at most ten seconds
// for the other and fails if it never comes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>

#include "runner/check.h"
#include "runner/registry.h"
#include "runner/thread.h"

namespace {

// One worker that runs the tasks in order; destroying it runs what is left.
class Pool {
public:
    Pool() : worker_([this] { work(); }) {}
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }
    void submit(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push(std::move(task));
        }
        ready_.notify_one();
    }
    // As a storage engine's environment takes its background work.
    void schedule(void (*function)(void*), void* argument) {
        submit([function, argument] { function(argument); });
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return done_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop();
            lock.unlock();
            task();  // nothing caught, as in many pools
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::queue<std::function<void()>> tasks_;
    bool done_ = false;
    std::thread worker_;
};

using namespace std::chrono_literals;

std::atomic<int> unbound_running{0};
std::atomic<int> unbound_done{0};

// Waits until `count` reaches `at_least`; false after ten seconds.
bool within_ten_seconds(const std::atomic<int>& count, int at_least) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (count.load() < at_least) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

// A pool that the case makes, whose task fails a check without being bound
// to the case, while another case runs: the thread was made by the case's
// thread, so the failure is the case's.
TESTRUN_CASE(unbound_a_pool_task_fails_beside_a_partner) {
    ++unbound_running;
    CHECK_MSG(within_ten_seconds(unbound_running, 3), "the partners never started");
    {
        Pool pool;
        pool.submit([] { SOFT_CHECK_MSG(false, "the unbound task's failure"); });
    }
    ++unbound_done;
}

// The same, with the pool made on a thread that the case's thread started.
TESTRUN_CASE(unbound_b_nested_pool_task_fails_beside_a_partner) {
    ++unbound_running;
    CHECK_MSG(within_ten_seconds(unbound_running, 3), "the partners never started");
    std::thread starter([] {
        Pool pool;
        pool.submit([] { CHECK_MSG(false, "the nested unbound task's failure"); });
    });
    starter.join();
    ++unbound_done;
}

// Runs beside them and passes.
TESTRUN_CASE(unbound_c_partner_passes) {
    ++unbound_running;
    CHECK_MSG(within_ten_seconds(unbound_running, 3), "the partners never started");
    CHECK_MSG(within_ten_seconds(unbound_done, 2), "the pools never finished");
}

// A stopping check in a bound task ends that task only; the case fails with
// its message, and the pool goes on to the next task.
TESTRUN_CASE(bound_task_stops_in_a_pool) {
    bool next_ran = false;
    {
        Pool pool;
        pool.submit(runner::bind_to_case([] {
            CHECK_MSG(false, "the bound task's failure");
            CHECK_MSG(false, "never reached");
        }));
        pool.submit([&] { next_ran = true; });
    }
    CHECK_MSG(next_ran, "the pool's next task never ran");
}

struct Compaction {
    int level = 0;
    bool done = false;
};

void compact(void* argument) {
    auto* compaction = static_cast<Compaction*>(argument);
    compaction->done = true;
    CHECK_MSG(compaction->level < 2, "compaction of level ", compaction->level, " went wrong");
}

// A function pointer and its argument, bound to the case: the check in the
// callback fails the case.
TESTRUN_CASE(bound_callback_fails_in_a_pool) {
    Compaction compaction{3};
    {
        Pool pool;
        auto [function, argument] = runner::bind_to_case(&compact, &compaction);
        pool.schedule(function, argument);
    }
    CHECK_MSG(compaction.done, "the callback never ran");
}

// The same, passing: the bound form changes nothing else.
TESTRUN_CASE(bound_callback_passes_in_a_pool) {
    Compaction compaction{1};
    {
        Pool pool;
        auto [function, argument] = runner::bind_to_case(&compact, &compaction);
        pool.schedule(function, argument);
    }
    CHECK_MSG(compaction.done, "the callback never ran");
}
