#include "runner/executor.h"

namespace runner {

namespace {

// Runs the case on the calling thread: the scheduler's case thread, or the
// run's own.
class ThreadExecutor final : public CaseExecutor {
public:
    explicit ThreadExecutor(ExecuteConfig config) : config_(config) {}
    CompletedCase run(const TestCase& desc, const ThreadExitSink& on_thread_exit) override {
        return execute_case(desc, config_, on_thread_exit);
    }
    // A thread cannot be stopped from outside.
    bool stops_at_time_limit(const TestCase&) const override { return false; }
    bool runs_elsewhere(const TestCase&) const override { return false; }

private:
    const ExecuteConfig config_;
};

}  // namespace

std::unique_ptr<CaseExecutor> make_thread_executor(ExecuteConfig config) {
    return std::make_unique<ThreadExecutor>(config);
}

}  // namespace runner
