// The JUnit document of the report files, in the layout that CI dashboards,
// JUnit viewers and Ant's report task read: one testsuite as the root, with
// its name, start time and host, and the properties, system-out and
// system-err that Ant's layout asks of a suite; every selected case with its
// real duration (at most three decimals, as the readers' schema has it); a
// failure's whole message and its type on its element and its block as the
// element's text, apart from the case's own output; an ignored case, and one
// that a run ended early never ran, as a skipped testcase; checks that
// failed outside any case as the error of a testcase of their own. Where
// Ant's layout and the Jenkins one disagree (output per case, the failed
// tries of a case run again), the file follows the Jenkins one.
//
// Every text is one text node in plain ASCII (xml_ascii_text): tools that
// merge files rewrite texts made of several sections, and some guess the
// encoding from the bytes instead of reading the declaration. The document
// on standard output (junit.cpp) keeps its own, fixed layout.
#include <chrono>
#include <ctime>

#include "runner/report/formats.h"
#include "runner/report/reporter.h"
#include "platform/host.h"
#include "runner/report/junit_parts.h"
#include "runner/report/own_output.h"
#include "runner/text.h"

namespace runner {

namespace {

// A failure block without the blank lines that set it apart in a console.
std::string_view without_outer_newlines(std::string_view text) {
    while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

// Local time in the one form the JUnit layout accepts: ISO 8601 without
// fractions and without a zone.
std::string timestamp(std::time_t when) {
    std::tm local = platform::local_time(when);
    char text[64];  // room for any year an int holds
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local));
}

std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + xml_ascii_attribute(value) + "\"";
}

// Times as the readers accept them: at most three decimals.
std::string time_attribute(Seconds time) { return attribute("time", millisecond_decimal(time.count())); }

// "<system-out>", the bytes of `first` and then `second` as one text,
// "</system-out>"; written in pieces as they are escaped.
void write_system_out(Output& out, std::string_view first, std::string_view second = {}) {
    out.write("<system-out>");
    xml_ascii_text_to(first, second, [&out](std::string_view piece) { out.write(piece); });
    out.write("</system-out>");
}

// The case's own output, less the failure blocks that the failure element
// already carries; written from the shared output.
void write_own_output(Output& out, const CapturedOutput& output, const std::optional<FailureDetail>& failure) {
    std::string held;
    const OwnOutput own = own_output(output, failure, held);
    if (!own.empty()) write_system_out(out, own.first, own.second);
}

// Every failure of the case as a reader sees it, in order, as the text of
// its failure element.
std::string failure_text(const FailureDetail& failure) {
    std::string text = failure.block;
    for (const std::string& block : failure.later_blocks) text += block;
    return xml_ascii_text(without_outer_newlines(text));
}

// Failures the runner did not explain still get an element a viewer can show.
FailureDetail detail_of(const Outcome& outcome, const std::optional<FailureDetail>& failure) {
    if (failure) return *failure;
    return FailureDetail{"failure", outcome.message, outcome.message, false};
}

// The start of a failure's element: its whole message (a dashboard shows
// the values a check compared), its type, and its block as text.
std::string failure_start(std::string_view element, const FailureDetail& failure) {
    return "<" + std::string(element) + attribute("message", failure.message) + attribute("type", failure.type) + ">";
}

class JunitFileReporter final : public Reporter {
public:
    JunitFileReporter(Output& out, std::string suite_name) : out_(out), suite_(std::move(suite_name)) {}

    void run_start(std::size_t, std::optional<std::uint64_t>) override {
        started_ = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    }
    // Kept until the document is written; the output is shared, not copied.
    void case_result(const CompletedCase& result) override {
        results_.push_back(result);
        ++tests_;
        if (result.outcome.is_failure()) ++failures_;
        if (result.outcome.kind == Outcome::Kind::ignored) ++skipped_;
    }
    void case_not_run(const TestCase& desc, std::string_view reason) override {
        not_run_.push_back({&desc, std::string(reason)});
        ++tests_;
        ++skipped_;
    }

    // The counts are those of the elements written, so that a tool that
    // recounts or merges files finds the same numbers.
    bool run_finish(const Tallies& t) override {
        const std::string time = time_attribute(t.elapsed);
        // Checks that failed outside any case fail the run: one testcase of
        // their own, with an error element, so that a dashboard that counts
        // elements does not show the run as passed.
        const bool outside = !t.outside_failures.empty();
        const std::string counts = attribute("tests", std::to_string(tests_ + (outside ? 1 : 0))) +
                                   attribute("failures", std::to_string(failures_)) +
                                   attribute("errors", outside ? "1" : "0");
        // One suite, so the suite is the root: Ant's report task reads no
        // other file, and a wrapping element would need attributes that its
        // layout does not allow. Its layout asks for the host, "localhost"
        // when there is no name.
        std::string host = platform::host_name();
        if (host.empty()) host = "localhost";
        std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        head += "<testsuite" + attribute("name", suite_) + counts + attribute("skipped", std::to_string(skipped_)) +
                time + attribute("timestamp", timestamp(started_)) + attribute("hostname", host) + ">\n";
        head += "<properties/>\n";
        out_.write(head);
        for (const CompletedCase& result : results_) write_testcase(result);
        for (const auto& [desc, reason] : not_run_)
            out_.write(testcase_start(*desc, Seconds(0)) + "><skipped" + attribute("message", reason) + "/></testcase>\n");
        if (outside) write_outside_failures(t.outside_failures);
        // A viewer shows why the cases in flight failed all at once.
        std::string errors;
        if (t.cut_short) errors += "the run ended early: " + *t.cut_short + "\n";
        for (const std::string& failure : t.outside_failures) errors += failure + "\n";
        out_.write("<system-out/>\n");
        if (errors.empty()) {
            out_.write("<system-err/>\n");
        } else {
            errors.pop_back();
            out_.write("<system-err>" + xml_ascii_text(errors) + "</system-err>\n");
        }
        out_.write("</testsuite>\n");
        return t.failed == 0;
    }

private:
    // "checks outside any test": the first failure is the error's message,
    // every one a line of its text.
    void write_outside_failures(const std::vector<std::string>& failures) {
        std::string lines;
        for (const std::string& failure : failures) lines += (lines.empty() ? "" : "\n") + failure;
        out_.write("<testcase" + attribute("name", "checks outside any test") + attribute("classname", suite_) +
                   time_attribute(Seconds(0)) + "><error" + attribute("message", failures.front()) +
                   attribute("type", "check outside any test") + ">" + xml_ascii_text(lines) +
                   "</error></testcase>\n");
    }

    std::string testcase_start(const TestCase& desc, Seconds duration) const {
        auto [classname, name] = junit::class_and_name(desc);
        return "<testcase" + attribute("name", name.empty() ? desc.name : name) +
               attribute("classname", suite_ + "." + classname) + time_attribute(duration);
    }

    void write_testcase(const CompletedCase& r) {
        const std::string start = testcase_start(*r.desc, r.duration);
        if (r.outcome.kind == Outcome::Kind::ignored) {
            const auto reason = ignore_reason(r);
            out_.write(start + ">" + (reason ? "<skipped" + attribute("message", *reason) + "/>" : std::string("<skipped/>")) +
                       "</testcase>\n");
            return;
        }
        if (!r.outcome.is_failure() && r.failed_tries.empty() && r.output.empty()) {
            out_.write(start + "/>\n");
            return;
        }
        out_.write(start + ">");
        if (r.outcome.is_failure()) {
            const FailureDetail failure = detail_of(r.outcome, r.failure);
            out_.write(failure_start("failure", failure) +
                       failure_text(failure) + "</failure>");
            write_failed_tries(r, "rerunFailure");
            write_own_output(out_, r.output, r.failure);
        } else {
            write_failed_tries(r, "flakyFailure");
            if (!r.output.empty()) write_system_out(out_, r.output.view());
        }
        out_.write("</testcase>\n");
    }

    // The tries that failed before the last, each as `element` (flakyFailure
    // for a case that passed in the end, rerunFailure for one that never did).
    void write_failed_tries(const CompletedCase& r, std::string_view element) {
        for (const CompletedCase::FailedTry& attempt : r.failed_tries) {
            const FailureDetail failure = detail_of(attempt.outcome, attempt.failure);
            out_.write(failure_start(element, failure) + "<stackTrace>" +
                       failure_text(failure) + "</stackTrace>");
            write_own_output(out_, attempt.output, attempt.failure);
            out_.write("</" + std::string(element) + ">");
        }
    }

    struct NotRun {
        const TestCase* desc;
        std::string reason;
    };

    Output& out_;
    const std::string suite_;
    std::time_t started_ = 0;
    std::vector<CompletedCase> results_;
    std::vector<NotRun> not_run_;
    std::size_t tests_ = 0;
    std::size_t failures_ = 0;
    std::size_t skipped_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_file_reporter(Output& out, const ReporterConfig& config) {
    return std::make_unique<JunitFileReporter>(out, config.suite_name);
}

}  // namespace runner
