// A run on threads whose cases that expect the end of their process each
// get a process of their own.
#include "runner/executor.h"

namespace runner {

namespace {

// The choice is made afresh at each call from the case alone, so running a case and asking about
// it reach the same executor as long as its expected_death does not change.
class SplitExecutor final : public CaseExecutor {
public:
    SplitExecutor(std::unique_ptr<CaseExecutor> on_threads, std::unique_ptr<CaseExecutor> in_processes)
        : on_threads_(std::move(on_threads)), in_processes_(std::move(in_processes)) {}
    CompletedCase run(const TestCase& desc, const ThreadExitSink& on_thread_exit) override {
        return for_case(desc).run(desc, on_thread_exit);
    }
    bool stops_at_time_limit(const TestCase& desc) const override { return for_case(desc).stops_at_time_limit(desc); }
    bool runs_elsewhere(const TestCase& desc) const override { return for_case(desc).runs_elsewhere(desc); }

private:
    // Hands out a mutable executor from a const method, since a const unique_ptr does not make its
    // target const. Neither pointer is checked here, so both executors must be non-null.
    CaseExecutor& for_case(const TestCase& desc) const {
        return desc.expected_death.expected() ? *in_processes_ : *on_threads_;
    }

    const std::unique_ptr<CaseExecutor> on_threads_;
    const std::unique_ptr<CaseExecutor> in_processes_;
};

}  // namespace

std::unique_ptr<CaseExecutor> make_split_executor(std::unique_ptr<CaseExecutor> on_threads,
                                                  std::unique_ptr<CaseExecutor> in_processes) {
    return std::make_unique<SplitExecutor>(std::move(on_threads), std::move(in_processes));
}

}  // namespace runner
