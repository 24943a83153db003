// One JUnit XML document on one line, written when the run finishes.
#include "runner/report_console.h"
#include "runner/report_junit_parts.h"
#include "runner/text.h"

namespace runner {

namespace {

// Builds up the text of the cases while the run goes on, because the suite's opening tag carries
// totals that are known only at the end.
class JunitReporter final : public Reporter {
public:
    JunitReporter(Output& out, const ReporterConfig& config) : out_(out), config_(config) {}

    // List mode prints the pretty list.
    void discovery_start() override {}
    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        console::write_discovered(out_, desc, kind_word);
    }
    void discovery_finish(const DiscoveryCounts& counts) override { console::write_discovery_counts(out_, counts); }

    // No line break follows the declaration, which keeps the whole document on one line.
    void run_start(std::size_t, std::optional<std::uint64_t>) override {
        out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    void case_start(const TestCase&) override {}
    void case_timeout(const TestCase&, std::chrono::seconds) override {}
    // Each case's element is written now, so only output that it shows is kept.
    void case_result(const CompletedCase& result, const Tallies&) override { cases_ += testcase(result); }

    // Ignored cases show only in the `skipped` count, as testcase() returns no element for them.
    bool run_finish(const Tallies& t) override {
        std::string doc = "<testsuites>";
        doc += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" + std::to_string(t.failed) +
               "\" tests=\"" + std::to_string(t.total) + "\" skipped=\"" + std::to_string(t.ignored) + "\" >";
        doc += cases_;
        doc += "<system-out/><system-err/></testsuite></testsuites>\n";
        out_.write(doc);
        return t.failed == 0;
    }

private:
    std::string testcase(const CompletedCase& r) const {
        if (r.outcome.kind == Outcome::Kind::ignored) return {};
        auto [classname, name] = junit::class_and_name(*r.desc);
        // A case without a measured time is given 0, so the attribute is always there.
        std::string time = shortest_decimal(r.elapsed ? r.elapsed->count() : 0.0);
        // Benchmarks are told apart by their class name alone: class `sort` becomes
        // `benchmark::sort`. The measured figures are not part of the element.
        if (r.outcome.kind == Outcome::Kind::bench) {
            return "<testcase classname=\"benchmark::" + xml_attribute(classname) + "\" name=\"" + xml_attribute(name) +
                   "\" time=\"" + time + "\" />";
        }
        // Left without its closing bracket, so that each branch can end it as an empty element
        // with `/>` or open it with `>` for content.
        std::string start = "<testcase classname=\"" + xml_attribute(classname) + "\" name=\"" + xml_attribute(name) +
                            "\" time=\"" + time + "\"";
        switch (r.outcome.kind) {
        case Outcome::Kind::pass:
            // The output of a passing case appears only when the run was asked to show it; the
            // default branch below adds a failed case's output regardless of that setting.
            if (r.output.empty() || !config_.show_output) return start + "/>";
            return start + ">" + junit::system_out(r.output) + "</testcase>";
        case Outcome::Kind::time_limit_fail:
            return start + "><failure type=\"timeout\"/></testcase>";
        default: {
            // Only this kind puts its message into the element; the other failures that reach this
            // branch get the bare type.
            std::string failure = r.outcome.kind == Outcome::Kind::fail_with_message
                                      ? "<failure message=\"" + xml_attribute(r.outcome.message) + "\" type=\"assert\"/>"
                                      : "<failure type=\"assert\"/>";
            std::string out = start + ">" + failure;
            if (!r.output.empty()) out += junit::system_out(r.output);
            return out + "</testcase>";
        }
        }
    }

    // Held by reference, so the output must outlive the reporter; the configuration is a copy.
    Output& out_;
    ReporterConfig config_;
    std::string cases_;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_reporter(Output& out, const ReporterConfig& config) {
    return std::make_unique<JunitReporter>(out, config);
}

}  // namespace runner
