// The default report: one line per case.
#include "runner/report/console.h"
#include "runner/report/formats.h"

namespace runner {

namespace {

// Builds a case's line from its name, outcome word, notes and time. Nothing here flushes: the
// pieces wait in `out_` until its user flushes after the event, and without that a name written by
// case_start would not show while the case runs.
class PrettyReporter final : public Reporter {
public:
    PrettyReporter(Output& out, const ReporterConfig& config) : out_(out), config_(config) {}

    void discovery_start() override {}
    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        console::write_discovered(out_, desc, kind_word);
    }
    void discovery_finish(const DiscoveryCounts& counts) override { console::write_discovery_counts(out_, counts); }

    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        console::write_run_start(out_, count, seed);
    }

    void repetition_start(std::size_t number, std::size_t of) override {
        console::write_repetition_start(out_, number, of);
    }

    // Sequential runs show the name before the case runs, so a hanging case
    // can be seen.
    void case_start(const TestCase& desc) override {
        // With concurrent cases another case's result could land behind this name, so there the
        // name waits for case_result.
        if (!config_.concurrent) out_.write(name_column(desc, config_));
    }

    void case_long_running(const TestCase& desc, std::chrono::seconds limit) override {
        console::write_long_running(out_, desc, limit);
    }

    void case_result(const CompletedCase& result) override {
        // The same flag as in case_start, reversed, so that a case's name is written once.
        if (config_.concurrent) out_.write(name_column(*result.desc, config_));
        switch (result.outcome.kind) {
        case Outcome::Kind::pass:
            out_.write_colored("ok", Color::green);
            // A flaky case with `tries` 3 reads "ok (passed on try 3)"; only the "ok" is coloured.
            if (result.flaky()) out_.write(" (passed on try " + std::to_string(result.tries) + ")");
            break;
        case Outcome::Kind::fail:
        // Both kinds look the same here: the message is left out, which keeps the case to one
        // line.
        case Outcome::Kind::fail_with_message:
            out_.write_colored("FAILED", Color::red);
            write_tries(result);
            break;
        case Outcome::Kind::critical_time_fail:
            out_.write_colored("FAILED (time limit exceeded)", Color::red);
            write_tries(result);
            break;
        case Outcome::Kind::ignored:
            if (auto reason = ignore_reason(result))
                out_.write_colored("ignored, " + std::string(*reason), Color::yellow);
            else
                out_.write_colored("ignored", Color::yellow);
            break;
        case Outcome::Kind::bench:
            out_.write_colored("bench", Color::cyan);
            out_.write(": " + result.outcome.message);
            break;
        }
        // Time and line break come last for every outcome, after any note on tries.
        write_time(result);
        out_.write("\n");
    }

    bool run_finish(const Tallies& tallies) override {
        if (config_.show_output) console::write_section(out_, "successes", tallies.successes);
        if (tallies.failed != 0) {
            // Each list is checked by itself, since all the failures may be of one sort and the
            // other section would then be a heading with nothing under it.
            if (!tallies.failures.empty()) console::write_section(out_, "failures", tallies.failures);
            if (!tallies.critical_time_failures.empty())
                console::write_section(out_, "failures (time limit exceeded)", tallies.critical_time_failures);
        }
        // The summary is written whether or not cases failed, and its result becomes the run's
        // success.
        return console::write_summary(out_, tallies);
    }

private:
    // A case that failed every one of its tries says how many it had (only
    // runs with retries have more than one).
    void write_tries(const CompletedCase& result) {
        if (result.tries > 1) out_.write(" (" + std::to_string(result.tries) + " tries)");
    }

    void write_time(const CompletedCase& result) {
        // Both are optional and are dereferenced below, so this test has to come first.
        if (!config_.time || !result.elapsed) return;
        TimeThreshold threshold = config_.time->threshold_for(result.desc->kind);
        Color color = Color::none;
        // The higher limit is tested first, or the warning would hide it. With warn at 1 s and
        // critical at 2 s, exactly 2 s is red, 1.5 s yellow and 0.5 s plain.
        if (*result.elapsed >= threshold.critical) color = Color::red;
        else if (*result.elapsed >= threshold.warn) color = Color::yellow;
        out_.write_colored(elapsed_suffix(*result.elapsed), color);
    }

    Output& out_;
    ReporterConfig config_;
};

}  // namespace

// The reporter keeps a reference to `out`, which must outlive it, but its own copy of `config`.
std::unique_ptr<Reporter> make_pretty_reporter(Output& out, const ReporterConfig& config) {
    return std::make_unique<PrettyReporter>(out, config);
}

}  // namespace runner
