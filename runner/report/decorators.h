// Reporters that wrap another: one generic forwarding decorator, and the
// wrappers the run uses (flushing after each event, guarding against
// output errors).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "runner/report/reporter.h"

namespace runner {

// Passes every event to `around(event)`, where `event` is a callable that
// delivers the event to one reporter: `around` decides which reporters get
// it and what happens before and after.
template <class Around>
class DecoratedReporter final : public Reporter {
public:
    explicit DecoratedReporter(Around around) : around_(std::move(around)) {}

    void discovery_start() override {
        around_([&](Reporter& r) { r.discovery_start(); });
    }
    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        around_([&](Reporter& r) { r.case_discovered(desc, kind_word); });
    }
    void discovery_finish(const DiscoveryCounts& counts) override {
        around_([&](Reporter& r) { r.discovery_finish(counts); });
    }
    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        around_([&](Reporter& r) { r.run_start(count, seed); });
    }
    void repetition_start(std::size_t number, std::size_t of) override {
        around_([&](Reporter& r) { r.repetition_start(number, of); });
    }
    void case_start(const TestCase& desc) override {
        around_([&](Reporter& r) { r.case_start(desc); });
    }
    void case_long_running(const TestCase& desc, std::chrono::seconds limit) override {
        around_([&](Reporter& r) { r.case_long_running(desc, limit); });
    }
    void case_result(const CompletedCase& result) override {
        around_([&](Reporter& r) { r.case_result(result); });
    }
    void case_not_run(const TestCase& desc, std::string_view reason) override {
        around_([&](Reporter& r) { r.case_not_run(desc, reason); });
    }
    bool run_finish(const Tallies& tallies) override {
        bool success = tallies.failed == 0;
        around_([&](Reporter& r) { success = r.run_finish(tallies); });
        return success;
    }

    Around& around() { return around_; }
    const Around& around() const { return around_; }

private:
    Around around_;
};

// Flushes `out` after every event that `reporter` handles, so that each
// event's text is on its descriptor before the run goes on.
std::unique_ptr<Reporter> flushing_reporter(std::unique_ptr<Reporter> reporter, Output& out);

// Passes events to a reporter until one fails with OutputError; from then on
// the reporter gets no event, and `error` says what failed. Never throws
// OutputError.
class GuardedReporter {
public:
    explicit GuardedReporter(Reporter& inner, std::string label = {});
    GuardedReporter(const GuardedReporter&) = delete;
    GuardedReporter& operator=(const GuardedReporter&) = delete;

    Reporter& reporter() { return guard_; }
    // The first failure, prefixed with the label ("PATH: "); empty while
    // every event was written.
    const std::optional<std::string>& error() const { return guard_.around().error; }

private:
    struct Guard {
        Reporter* inner;
        std::string label;
        std::optional<std::string> error;

        template <class Event>
        void operator()(Event&& event) {
            if (error) return;
            try {
                event(*inner);
            } catch (const OutputError& e) {
                error = label + e.what();
            }
        }
    };
    DecoratedReporter<Guard> guard_;
};

}  // namespace runner
