#include "runner/events.h"

namespace runner {

void Tallies::record(const CompletedCase& result) {
    switch (result.outcome.kind) {
    case Outcome::Kind::pass:
        ++passed;
        if (keep_successes) successes.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::fail:
        ++failed;
        failures.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::fail_with_message:
        ++failed;
        failures.emplace_back(result.desc, result.output + "note: " + result.outcome.message);
        break;
    case Outcome::Kind::time_limit_fail:
        ++failed;
        time_failures.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::ignored:
        ++ignored;
        ignores.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::bench:
        ++measured;
        break;
    }
}

namespace {

class FlushingReporter final : public Reporter {
public:
    FlushingReporter(std::unique_ptr<Reporter> inner, Output& out) : inner_(std::move(inner)), out_(out) {}

    void discovery_start() override {
        inner_->discovery_start();
        out_.flush();
    }
    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        inner_->case_discovered(desc, kind_word);
        out_.flush();
    }
    void discovery_finish(const DiscoveryCounts& counts) override {
        inner_->discovery_finish(counts);
        out_.flush();
    }
    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        inner_->run_start(count, seed);
        out_.flush();
    }
    void case_start(const TestCase& desc) override {
        inner_->case_start(desc);
        out_.flush();
    }
    void case_timeout(const TestCase& desc, std::chrono::seconds limit) override {
        inner_->case_timeout(desc, limit);
        out_.flush();
    }
    void case_result(const CompletedCase& result, const Tallies& tallies) override {
        inner_->case_result(result, tallies);
        out_.flush();
    }
    bool run_finish(const Tallies& tallies) override {
        bool success = inner_->run_finish(tallies);
        out_.flush();
        return success;
    }

private:
    std::unique_ptr<Reporter> inner_;
    Output& out_;
};

}  // namespace

std::unique_ptr<Reporter> flushing_reporter(std::unique_ptr<Reporter> reporter, Output& out) {
    return std::make_unique<FlushingReporter>(std::move(reporter), out);
}

}  // namespace runner
