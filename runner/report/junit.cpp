// One JUnit XML document on one line, written when the run finishes.
#include "runner/report/formats.h"
#include "runner/report/reporter.h"
#include "runner/report/junit_parts.h"
#include "runner/text.h"

namespace runner {

namespace {

// Collects case results during the run and turns them into testcase elements at the end, because
// the suite's opening tag carries totals that are known only then. The XML declaration goes out
// when the run starts, so run_start has to come before run_finish for the document to be well
// formed.
class JunitReporter final : public Reporter {
public:
    JunitReporter(Output& out, const ReporterConfig& config) : out_(out), config_(config) {}

    // List mode prints another format's list (format_table).
    void run_start(std::size_t, std::optional<std::uint64_t>) override {
        // No line break follows; the only one is written after the closing tag.
        out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    void case_start(const TestCase&) override {}
    void case_long_running(const TestCase&, std::chrono::seconds) override {}
    // Kept until the document is written; the output is shared, not copied.
    void case_result(const CompletedCase& result) override {
        // Ignored cases get no element of their own and show up only in the suite's skipped count.
        if (result.outcome.kind != Outcome::Kind::ignored) results_.push_back(result);
    }

    bool run_finish(const Tallies& t) override {
        out_.write("<testsuites>");
        // The totals come from the tallies, not from the stored results, so `tests` can exceed the
        // number of elements written.
        out_.write("<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
                   std::to_string(t.failed) + "\" tests=\"" + std::to_string(t.total) + "\" skipped=\"" +
                   std::to_string(t.ignored) + "\" >");
        for (const CompletedCase& result : results_) write_testcase(result);
        out_.write("<system-out/><system-err/></testsuite></testsuites>\n");
        return t.failed == 0;
    }

private:
    void write_testcase(const CompletedCase& r) {
        auto [classname, name] = junit::class_and_name(*r.desc);
        // A case without a measured time is written with time 0.
        std::string time = shortest_decimal(r.elapsed ? r.elapsed->count() : 0.0);
        if (r.outcome.kind == Outcome::Kind::bench) {
            // A benchmark's time is that of its samples.
            const double sampled = r.bench ? r.bench->total_seconds : 0.0;
            out_.write("<testcase classname=\"benchmark::" + xml_attribute(classname) + "\" name=\"" +
                       xml_attribute(name) + "\" time=\"" + shortest_decimal(sampled) + "\" />");
            return;
        }
        std::string start = "<testcase classname=\"" + xml_attribute(classname) + "\" name=\"" + xml_attribute(name) +
                            "\" time=\"" + time + "\"";
        // Benchmarks have returned above and ignored cases were never stored, so neither reaches
        // the switch.
        switch (r.outcome.kind) {
        case Outcome::Kind::pass:
            // A passing case's output is written only when show_output is set; without output the
            // element closes itself.
            if (r.output.empty() || !config_.show_output) return out_.write(start + "/>");
            out_.write(start + ">");
            junit::write_system_out(out_, r.output.view());
            return out_.write("</testcase>");
        case Outcome::Kind::critical_time_fail:
            return out_.write(start + "><failure type=\"timeout\"/></testcase>");
        default: {
            // Only fail_with_message puts a message on the element.
            std::string failure = r.outcome.kind == Outcome::Kind::fail_with_message
                                      ? "<failure message=\"" + xml_attribute(r.outcome.message) + "\" type=\"assert\"/>"
                                      : "<failure type=\"assert\"/>";
            out_.write(start + ">" + failure);
            // A failed case's output is written whatever show_output says.
            if (!r.output.empty()) junit::write_system_out(out_, r.output.view());
            return out_.write("</testcase>");
        }
        }
    }

    Output& out_;
    ReporterConfig config_;
    std::vector<CompletedCase> results_;
};

}  // namespace

// `out` is kept by reference and must outlive the reporter; the config is copied.
std::unique_ptr<Reporter> make_junit_reporter(Output& out, const ReporterConfig& config) {
    return std::make_unique<JunitReporter>(out, config);
}

}  // namespace runner
