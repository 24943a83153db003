// What the reporters write, event by event, into a file: the JUnit forms'
// class names, the report files' times, failure messages and cases that a
// run ended early never ran, and the forms on standard output that stay as
// they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "platform/file.h"
#include "runner/report/formats.h"
#include "runner/report/reporter.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace runner;
using support::contains;

// The text a reporter made of `events`, written through an Output on a file.
std::string written(const std::function<std::unique_ptr<Reporter>(Output&)>& make,
                    const std::function<void(Reporter&)>& events) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const std::string path = (dir.path() / "report").string();
    int error = 0;
    const int fd = platform::open_for_writing(path, error);
    EXPECT_GE(fd, 0) << platform::os_error_text(error);
    {
        Output out(fd, false);
        std::unique_ptr<Reporter> reporter = make(out);
        events(*reporter);
        out.flush();
    }
    platform::close_fd(fd);
    return support::read_file(path);
}

auto junit_file = [](Output& out) {
    ReporterConfig config;
    config.file_dialect = true;
    config.suite_name = "suite";
    return make_junit_file_reporter(out, config);
};
auto junit_console = [](Output& out) { return make_junit_reporter(out, ReporterConfig{}); };
auto json_file = [](Output& out) {
    ReporterConfig config;
    config.file_dialect = true;
    return make_json_reporter(out, config);
};
auto json_console = [](Output& out) { return make_json_reporter(out, ReporterConfig{}); };

const TestCase nested{.name = "a::b::c", .kind = CaseKind::unit};
const TestCase once{.name = "a::b", .kind = CaseKind::unit};
const TestCase plain{.name = "plain", .kind = CaseKind::unit};
const TestCase never{.name = "never_started", .kind = CaseKind::unit};

CompletedCase passed(const TestCase& desc, double seconds) {
    CompletedCase record{&desc, {Outcome::Kind::pass, {}}, std::nullopt, {}};
    record.duration = Seconds(seconds);
    return record;
}

// A run of the three cases, the last a failed check with a message of
// three lines, and one case the run never got to.
void three_cases_and_one_not_run(Reporter& r) {
    Tallies t;
    t.total = 4;
    r.run_start(4, std::nullopt);
    r.case_result(passed(nested, 0.123456789));
    r.case_result(passed(once, 2.0));
    CompletedCase failed = passed(plain, 0.0004);
    failed.outcome.kind = Outcome::Kind::fail;
    failed.output = CapturedOutput(std::string("out\n"));
    failed.failure = FailureDetail{"check failure", "assertion `left == right` failed\n  left: 1\n right: 2",
                                   "thread 'plain' panicked at x.cpp:1:2:\nassertion ...", false};
    r.case_result(failed);
    r.case_not_run(never, "not run: the run ended after test 'plain' failed (fail fast)");
    t.passed = 2;
    t.failed = 1;
    t.elapsed = Seconds(1.0000004);
    r.run_finish(t);
}

// A name with two separators goes into the class of all but its last part,
// in both JUnit forms.
TEST(JunitForms, ClassIsEverythingBeforeTheLastSeparator) {
    const std::string file = written(junit_file, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(file, "<testcase name=\"c\" classname=\"suite.a::b\"")) << file;
    EXPECT_TRUE(contains(file, "<testcase name=\"b\" classname=\"suite.a\"")) << file;
    EXPECT_TRUE(contains(file, "<testcase name=\"plain\" classname=\"suite.root\"")) << file;
    const std::string console = written(junit_console, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(console, "<testcase classname=\"a::b\" name=\"c\" time=\"0\"/>")) << console;
    EXPECT_TRUE(contains(console, "<testcase classname=\"a\" name=\"b\" time=\"0\"/>")) << console;
    EXPECT_TRUE(contains(console, "<testcase classname=\"root\" name=\"plain\" time=\"0\">")) << console;
}

// Dashboards reject a time with more than three decimals.
TEST(JunitForms, FileTimesHaveAtMostThreeDecimals) {
    const std::string file = written(junit_file, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(file, "name=\"c\" classname=\"suite.a::b\" time=\"0.123\"")) << file;
    EXPECT_TRUE(contains(file, "name=\"b\" classname=\"suite.a\" time=\"2\"")) << file;
    EXPECT_TRUE(contains(file, "name=\"plain\" classname=\"suite.root\" time=\"0\"")) << file;
    EXPECT_TRUE(contains(file, "<testsuite name=\"suite\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\"1\" "))
        << file;
    const std::regex time("time=\"([0-9.]*)\"");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), time); it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[1];
        EXPECT_TRUE(std::regex_match(value, std::regex("[0-9]+(\\.[0-9]{1,3})?"))) << value;
    }
}

// The report file gives a failure's whole message, so that a dashboard
// shows the values compared; the document on standard output keeps its
// bare failure element.
TEST(JunitForms, FileGivesTheWholeFailureMessage) {
    const std::string file = written(junit_file, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(file, "<failure message=\"assertion `left == right` failed&#xA;  left: 1&#xA; right: 2\" "
                               "type=\"check failure\">"))
        << file;
    const std::string console = written(junit_console, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(console, "<failure type=\"assert\"/><system-out><![CDATA[out]]>&#xA;<![CDATA[]]></system-out>"))
        << console;
}

// Cases the run never got to are skipped cases of the report files, with
// the reason; the forms on standard output do not list them.
TEST(JunitForms, CasesNotRunAreSkippedInTheFilesOnly) {
    const std::string file = written(junit_file, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(file, "<testcase name=\"never_started\" classname=\"suite.root\" time=\"0\"><skipped "
                               "message=\"not run: the run ended after test 'plain' failed (fail fast)\"/></testcase>"))
        << file;
    EXPECT_TRUE(contains(file, "tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\"")) << file;
    EXPECT_FALSE(contains(written(junit_console, three_cases_and_one_not_run), "never_started"));

    const std::string json = written(json_file, three_cases_and_one_not_run);
    EXPECT_TRUE(contains(json, "{ \"type\": \"test\", \"name\": \"never_started\", \"event\": \"ignored\", \"exec_time\": 0, "
                               "\"message\": \"not run: the run ended after test 'plain' failed (fail fast)\" }\n"))
        << json;
    EXPECT_TRUE(contains(json, "\"filtered_out\": 0, \"exec_time\": 1.0000004, \"not_run\": 1 }\n")) << json;
    const std::string console = written(json_console, three_cases_and_one_not_run);
    EXPECT_FALSE(contains(console, "never_started")) << console;
    EXPECT_FALSE(contains(console, "not_run")) << console;
}

// The file holds one suite, so the suite is the root, laid out as Ant's
// report task reads it: the properties first, the suite's own output last,
// no attribute its layout refuses (an id that is not a number).
TEST(JunitForms, FileIsOneSuiteAsItsRoot) {
    const std::string file = written(junit_file, three_cases_and_one_not_run);
    EXPECT_TRUE(file.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"suite\" ")) << file;
    EXPECT_TRUE(contains(file, "\" hostname=\"")) << file;
    EXPECT_TRUE(contains(file, "\">\n<properties/>\n<testcase ")) << file;
    EXPECT_TRUE(file.ends_with("</testcase>\n<system-out/>\n<system-err/>\n</testsuite>\n")) << file;
    EXPECT_FALSE(contains(file, "<testsuites")) << file;
    EXPECT_FALSE(contains(file, " id=")) << file;
    EXPECT_FALSE(contains(file, " package=")) << file;
}

// Every text of the file is one text node, newlines and all, in ASCII: a
// merger rewrote texts made of a section per line, and a viewer that guesses
// the encoding from the bytes took a lone U+FFFD for another code page.
TEST(JunitForms, FileTextsAreOnePieceOfAscii) {
    const std::string file = written(junit_file, [](Reporter& r) {
        Tallies t;
        t.total = 1;
        r.run_start(1, std::nullopt);
        CompletedCase failed = passed(plain, 0.5);
        failed.outcome.kind = Outcome::Kind::fail;
        failed.output = CapturedOutput(std::string("own \xFF output\nsecond ]]> line\n"));
        failed.failure = FailureDetail{"check failure", "left: \xC3\xA9\n right: e",
                                       "\nthread 'plain' panicked at x.cpp:1:2:\nleft: \xC3\xA9\n right: e\n", false};
        r.case_result(failed);
        t.failed = 1;
        t.cut_short = "a crash <in> \xE2\x82\xAC";
        r.run_finish(t);
    });
    EXPECT_FALSE(contains(file, "CDATA")) << file;
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << file;
    EXPECT_TRUE(contains(file, "<failure message=\"left: &#xE9;&#xA; right: e\" type=\"check failure\">thread 'plain' "
                               "panicked at x.cpp:1:2:\nleft: &#xE9;\n right: e</failure>"))
        << file;
    EXPECT_TRUE(contains(file, "<system-out>own &#xFFFD; output\nsecond ]]&gt; line\n</system-out>")) << file;
    EXPECT_TRUE(contains(file, "<system-err>the run ended early: a crash &lt;in&gt; &#x20AC;</system-err>")) << file;
}

}  // namespace
