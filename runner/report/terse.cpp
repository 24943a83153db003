// The terse report: one mark per passing or ignored case, a line per failure.
#include "runner/report/console.h"
#include "runner/report/formats.h"

namespace runner {

namespace {

// A line of marks ends with its progress count after this many marks.
constexpr std::size_t marks_per_line = 87;

class TerseReporter final : public Reporter {
public:
    TerseReporter(Output& out, const ReporterConfig& config) : out_(out), config_(config) {}

    void discovery_start() override {}
    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        console::write_discovered(out_, desc, kind_word);
    }
    void discovery_finish(const DiscoveryCounts&) override {}

    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        total_ = count;
        console::write_run_start(out_, count, seed);
    }

    // On a line of its own: a line of marks is closed first, as the summary
    // closes the last one; each repetition counts its marks anew.
    void repetition_start(std::size_t number, std::size_t of) override {
        if (column_ > 0) out_.write("\n");
        column_ = 0;
        count_ = 0;
        console::write_repetition_start(out_, number, of);
    }

    // A benchmark that the run measures shows its name before it runs, as
    // the pretty report does, when the run is not concurrent.
    void case_start(const TestCase& desc) override {
        if (config_.measure_benchmarks && is_benchmark(desc) && !config_.concurrent)
            out_.write(name_column(desc, config_));
    }

    void case_long_running(const TestCase& desc, std::chrono::seconds limit) override {
        console::write_long_running(out_, desc, limit);
    }

    void case_result(const CompletedCase& result) override {
        switch (result.outcome.kind) {
        case Outcome::Kind::pass: write_mark(".", Color::green); break;
        case Outcome::Kind::ignored: write_mark("i", Color::yellow); break;
        case Outcome::Kind::bench:
            if (config_.concurrent) out_.write(name_column(*result.desc, config_));
            out_.write_colored("bench", Color::cyan);
            out_.write(": " + result.outcome.message + "\n");
            break;
        default:
            // A failure gets a line of its own; a line of marks is closed first.
            if (column_ > 0) write_progress();
            ++count_;
            out_.write(std::string(result.desc->name) + " --- ");
            out_.write_colored("FAILED", Color::red);
            out_.write("\n");
        }
    }

    bool run_finish(const Tallies& tallies) override {
        if (config_.show_output) console::write_section(out_, "successes", tallies.successes);
        if (tallies.failed != 0) console::write_section(out_, "failures", tallies.failures);
        return console::write_summary(out_, tallies);
    }

private:
    void write_mark(std::string_view mark, Color color) {
        out_.write_colored(mark, color);
        ++count_;
        ++column_;
        if (column_ == marks_per_line) write_progress();
    }

    void write_progress() {
        out_.write(" " + std::to_string(count_) + "/" + std::to_string(total_) + "\n");
        column_ = 0;
    }

    Output& out_;
    ReporterConfig config_;
    std::size_t total_ = 0;
    std::size_t count_ = 0;
    std::size_t column_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_terse_reporter(Output& out, const ReporterConfig& config) {
    return std::make_unique<TerseReporter>(out, config);
}

}  // namespace runner
