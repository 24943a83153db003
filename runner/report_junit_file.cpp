// The JUnit document of the report files, in the layout that CI dashboards
// and JUnit viewers read: one suite with its name, start time and host;
// every case with its real duration; a failure's headline and type on its
// element and its block as the element's text, apart from the case's own
// output; an ignored case as a skipped testcase. The document on standard
// output (report_junit.cpp) keeps its own, fixed layout.
#include <chrono>
#include <ctime>

#include "runner/events.h"
#include "platform/host.h"
#include "runner/report_junit_parts.h"
#include "runner/text.h"

namespace runner {

namespace {

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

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
    return " " + std::string(name) + "=\"" + xml_attribute(decode_utf8_lossy(value)) + "\"";
}

// The case's own output: what it captured, less the failure blocks that
// the failure element already carries.
std::string own_output(const CompletedCase& r) {
    if (!r.failure || !r.failure->block_in_output) return r.output;
    std::string output = r.output;
    auto remove = [&output](const std::string& block) {
        if (block.empty()) return;
        if (auto at = output.rfind(block); at != std::string::npos) output.erase(at, block.size());
    };
    remove(r.failure->block);
    for (const std::string& block : r.failure->later_blocks) remove(block);
    return output;
}

// Every failure of the case as a reader sees it, in order, as the text of
// its failure element.
std::string failure_text(const FailureDetail& failure) {
    std::string text = failure.block;
    for (const std::string& block : failure.later_blocks) text += block;
    return xml_cdata(decode_utf8_lossy(without_outer_newlines(text)));
}

// Failures the runner did not explain still get an element a viewer can show.
FailureDetail detail_of(const CompletedCase& r) {
    if (r.failure) return *r.failure;
    return FailureDetail{"failure", r.outcome.message, r.outcome.message, false};
}

// The tries that failed before the last, each as `element` (flakyFailure
// for a case that passed in the end, rerunFailure for one that never did).
std::string failed_tries(const CompletedCase& r, std::string_view element) {
    std::string out;
    for (const CompletedCase::FailedTry& attempt : r.failed_tries) {
        CompletedCase earlier{r.desc, attempt.outcome, std::nullopt, attempt.output};
        earlier.failure = attempt.failure;
        FailureDetail failure = detail_of(earlier);
        out += "<" + std::string(element) + attribute("message", first_line(failure.message)) +
               attribute("type", failure.type) + "><stackTrace>" + failure_text(failure) + "</stackTrace>";
        if (std::string own = own_output(earlier); !own.empty()) out += junit::system_out(own);
        out += "</" + std::string(element) + ">";
    }
    return out;
}

class JunitFileReporter final : public Reporter {
public:
    JunitFileReporter(Output& out, std::string suite_name) : out_(out), suite_(std::move(suite_name)) {}

    void run_start(std::size_t, std::optional<std::uint64_t>) override {
        started_ = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    }
    // Each case's element is written now, so only output that it shows is kept.
    void case_result(const CompletedCase& result, const Tallies&) override {
        cases_ += testcase(result);
        ++tests_;
        if (result.outcome.is_failure()) ++failures_;
        if (result.outcome.kind == Outcome::Kind::ignored) ++skipped_;
    }

    // The counts are those of the elements written, so that a tool that
    // recounts or merges files finds the same numbers.
    bool run_finish(const Tallies& t) override {
        const std::string time = attribute("time", shortest_decimal(t.elapsed.count()));
        const std::string counts = attribute("tests", std::to_string(tests_)) +
                                   attribute("failures", std::to_string(failures_)) + attribute("errors", "0");
        std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        doc += "<testsuites" + attribute("name", suite_) + counts + time + ">\n";
        doc += "<testsuite" + attribute("name", suite_) + counts + attribute("skipped", std::to_string(skipped_)) +
               time + attribute("timestamp", timestamp(started_));
        if (std::string host = platform::host_name(); !host.empty()) doc += attribute("hostname", host);
        // Files of different executables must not fold into one suite;
        // files of one executable (shards, one file per case) may.
        doc += attribute("id", suite_) + attribute("package", suite_) + ">\n";
        doc += cases_;
        // A viewer shows why the cases in flight failed all at once.
        std::string errors;
        if (t.cut_short) errors += "the run ended early: " + *t.cut_short + "\n";
        for (const std::string& failure : t.outside_failures) errors += failure + "\n";
        if (!errors.empty()) {
            errors.pop_back();
            doc += "<system-err>" + xml_cdata(decode_utf8_lossy(errors)) + "</system-err>\n";
        }
        doc += "</testsuite></testsuites>\n";
        out_.write(doc);
        return t.failed == 0;
    }

private:
    std::string testcase(const CompletedCase& r) const {
        auto [classname, name] = junit::class_and_name(*r.desc);
        std::string body;
        if (r.outcome.kind == Outcome::Kind::ignored) {
            body = r.desc->ignore_message ? "<skipped" + attribute("message", *r.desc->ignore_message) + "/>"
                                          : "<skipped/>";
        } else if (r.outcome.is_failure()) {
            FailureDetail failure = detail_of(r);
            body = "<failure" + attribute("message", first_line(failure.message)) + attribute("type", failure.type) +
                   ">" + failure_text(failure) + "</failure>";
            body += failed_tries(r, "rerunFailure");
            if (std::string own = own_output(r); !own.empty()) body += junit::system_out(own);
        } else {
            body = failed_tries(r, "flakyFailure");
            if (!r.output.empty()) body += junit::system_out(r.output);
        }
        std::string element = "<testcase" + attribute("name", name.empty() ? r.desc->name : name) +
                              attribute("classname", suite_ + "." + classname) +
                              attribute("time", shortest_decimal(r.duration.count()));
        return element + (body.empty() ? "/>\n" : ">" + body + "</testcase>\n");
    }

    Output& out_;
    const std::string suite_;
    std::time_t started_ = 0;
    std::string cases_;
    std::size_t tests_ = 0;
    std::size_t failures_ = 0;
    std::size_t skipped_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_file_reporter(Output& out, std::string suite_name) {
    return std::make_unique<JunitFileReporter>(out, std::move(suite_name));
}

}  // namespace runner
