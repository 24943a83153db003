// JSON event lines: one object per event, written whole as it happens.
#include "runner/report/formats.h"
#include "runner/report/reporter.h"
#include "runner/text.h"

namespace runner {

namespace {

// Builds one event line: "{ " fields joined by ", " " }\n". A case's output
// is kept by reference and escaped only when the line is written.
class Line {
public:
    Line& text(std::string_view key, std::string_view value) {
        return raw(key, "\"" + json_escape(value) + "\"");
    }
    Line& output(std::string_view key, const CapturedOutput& value) {
        raw(key, "\"");
        deferred_.push_back({std::move(body_), value});
        body_ = "\"";
        return *this;
    }
    Line& number(std::string_view key, std::uint64_t value) { return raw(key, std::to_string(value)); }
    Line& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    Line& seconds(std::string_view key, Seconds value) { return raw(key, shortest_decimal(value.count())); }
    Line& raw(std::string_view key, std::string_view value) {
        body_ += started_ ? ", " : "{ ";
        started_ = true;
        body_ += "\"";
        body_ += key;
        body_ += "\": ";
        body_ += value;
        return *this;
    }

    // Writes the line whole, as one piece; or, `in_pieces`, its outputs as
    // they are escaped, so that a large one is never held twice.
    void write(Output& out, bool in_pieces) const {
        if (in_pieces) {
            for (const auto& [before, output] : deferred_) {
                out.write(before);
                json_escape_to(output.view(), [&out](std::string_view piece) { out.write(piece); });
            }
            out.write(body_ + " }\n");
            return;
        }
        std::string line;
        for (const auto& [before, output] : deferred_) {
            line += before;
            json_escape_to(output.view(), [&line](std::string_view piece) { line += piece; });
        }
        line += body_;
        line += " }\n";
        out.write(line);
    }

private:
    bool started_ = false;
    // The text before each deferred output, and the output.
    std::vector<std::pair<std::string, CapturedOutput>> deferred_;
    std::string body_;
};

// Every case event is of this type, a benchmark's too: only a benchmark's
// measurement has a line of its own ("bench").
constexpr std::string_view case_type = "test";

class JsonReporter final : public Reporter {
public:
    JsonReporter(Output& out, const ReporterConfig& config) : out_(out), config_(config) {}

    void discovery_start() override { emit(Line().text("type", "suite").text("event", "discovery")); }

    void case_discovered(const TestCase& desc, std::string_view kind) override {
        Line line;
        line.text("type", kind)
            .text("event", "discovered")
            .text("name", desc.name)
            .boolean("ignore", desc.ignore)
            .text("ignore_message", desc.ignore_message.value_or(""))
            .text("source_path", desc.source_path)
            .number("start_line", desc.start_line)
            .number("start_col", desc.start_col)
            .number("end_line", desc.end_line)
            .number("end_col", desc.end_col);
        // Added fields, present only when they say something, so that the
        // lines of cases without them stay as they were.
        std::string tags;
        for (std::string_view tag : tags_of(desc)) {
            tags += (tags.empty() ? "[\"" : ", \"") + json_escape(tag) + "\"";
        }
        if (!tags.empty()) line.raw("tags", tags + "]");
        if (desc.serial) line.boolean("serial", true);
        if (!desc.exclusive_group.empty()) line.text("exclusive", desc.exclusive_group);
        emit(line);
    }

    void discovery_finish(const DiscoveryCounts& counts) override {
        emit(Line()
                 .text("type", "suite")
                 .text("event", "completed")
                 .number("tests", counts.tests)
                 .number("benchmarks", counts.benchmarks)
                 .number("total", counts.tests + counts.benchmarks)
                 .number("ignored", counts.ignored));
    }

    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        Line line;
        line.text("type", "suite").text("event", "started").number("test_count", count);
        if (seed) line.number("shuffle_seed", *seed);
        emit(line);
    }

    void case_start(const TestCase& desc) override {
        emit(Line().text("type", case_type).text("event", "started").text("name", desc.name));
    }

    void case_long_running(const TestCase& desc, std::chrono::seconds) override {
        emit(Line().text("type", case_type).text("event", "timeout").text("name", desc.name));
    }

    void case_result(const CompletedCase& result) override {
        const Outcome& outcome = result.outcome;
        if (outcome.kind == Outcome::Kind::bench) {
            const BenchFigures figures = result.bench.value_or(BenchFigures{});
            Line line;
            line.text("type", "bench")
                .text("name", result.desc->name)
                .raw("median", bench_number(figures.median_ns))
                .raw("deviation", bench_number(figures.deviation_ns));
            if (figures.mib_per_second > 0) line.raw("mib_per_second", bench_number(figures.mib_per_second));
            emit(line);
            return;
        }
        Line line;
        line.text("type", case_type).text("name", result.desc->name);
        line.text("event", outcome.kind == Outcome::Kind::pass      ? "ok"
                           : outcome.kind == Outcome::Kind::ignored ? "ignored"
                                                                    : "failed");
        if (result.elapsed) line.seconds("exec_time", *result.elapsed);
        else if (config_.file_dialect) line.seconds("exec_time", result.duration);
        bool show = config_.show_output || outcome.kind != Outcome::Kind::pass;
        if (show && !result.output.empty()) line.output("stdout", result.output);
        if (outcome.kind == Outcome::Kind::fail_with_message) line.text("message", outcome.message);
        // The report file names a failed case's first failure; the line on
        // standard output keeps its fixed fields.
        if (config_.file_dialect && outcome.kind == Outcome::Kind::fail && result.failure)
            line.text("message", result.failure->message);
        if (outcome.kind == Outcome::Kind::critical_time_fail) line.text("reason", "time limit exceeded");
        if (outcome.kind == Outcome::Kind::ignored)
            if (auto reason = ignore_reason(result)) line.text("message", *reason);
        if (config_.file_dialect && result.tries > 1) line.number("tries", result.tries);
        emit(line);
    }

    // The report file lists every selected case: one the run never got to
    // is an ignored line that says why.
    void case_not_run(const TestCase& desc, std::string_view reason) override {
        if (!config_.file_dialect) return;
        ++not_run_;
        emit(Line()
                 .text("type", case_type)
                 .text("name", desc.name)
                 .text("event", "ignored")
                 .seconds("exec_time", Seconds(0))
                 .text("message", reason));
    }

    bool run_finish(const Tallies& t) override {
        // The report file's last line tells the run's verdict: checks that
        // failed outside any case fail it too. (Standard output keeps its
        // layout.)
        const bool outside = config_.file_dialect && !t.outside_failures.empty();
        Line line;
        line.text("type", "suite")
            .text("event", t.failed == 0 && !outside ? "ok" : "failed")
            .number("passed", t.passed)
            .number("failed", t.failed)
            .number("ignored", t.ignored)
            .number("measured", t.measured)
            .number("filtered_out", t.filtered_out)
            .seconds("exec_time", t.elapsed);
        if (not_run_ != 0) line.number("not_run", not_run_);
        if (outside) line.number("outside_failures", t.outside_failures.size());
        emit(line);
        return t.failed == 0;
    }

private:
    // A line on standard output is written in one piece, so that nothing a
    // case prints straight to the console can break into it; a report
    // file's has no such neighbour.
    void emit(const Line& line) { line.write(out_, config_.file_dialect); }

    Output& out_;
    ReporterConfig config_;
    std::size_t not_run_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(Output& out, const ReporterConfig& config) {
    return std::make_unique<JsonReporter>(out, config);
}

}  // namespace runner
