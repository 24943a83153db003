// The run as one HTML page that opens from a CI artifact as it is: inline
// CSS, no script, nothing fetched. Every text of the run goes through
// html_escape.
#include <algorithm>

#include "runner/case_kind.h"
#include "runner/report/own_output.h"
#include "runner/report/slowest.h"
#include "runner/report/views.h"
#include "runner/text.h"

namespace runner {

namespace {

// Gathers a run's results as they are reported and writes the whole page when the run finishes.
// While cases run, the reporter only stores what the page will need: failed and flaky cases,
// benchmark figures, cases never run and the input of the slowest table. At the end it writes the
// head and then one section after another in page order; all but the summary and the timeline
// leave themselves out when they have nothing to show. Counts and ignored cases come from the
// final tallies, and the timeline from a recorder that is read only at that point.
constexpr std::string_view style = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 auto; max-width: 1160px; padding: 16px 20px; color: #1c1c1c; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ddd; padding-bottom: 4px; }
h3 { font-size: 15px; margin: 0 0 6px; }
.verdict { font-size: 18px; font-weight: 600; margin: 4px 0 12px; }
.ok { color: #2e7d32; }
.failed { color: #c62828; }
.counts { display: flex; flex-wrap: wrap; gap: 10px; margin: 0; }
.counts div { border: 1px solid #ddd; border-radius: 6px; padding: 6px 14px; min-width: 80px; }
.counts dt { font-size: 12px; color: #555; }
.counts dd { margin: 0; font-size: 20px; font-weight: 600; }
.note { color: #6d4c41; }
.failure { margin: 0 0 18px; }
.failure .meta { color: #555; margin: 0 0 6px; }
pre { font: 12px/1.35 ui-monospace, monospace; white-space: pre-wrap; word-break: break-all; margin: 0 0 8px;
      padding: 8px 10px; background: #f6f6f6; border-radius: 4px; max-height: 480px; overflow: auto; }
pre.block { background: #fff1f3; border-left: 6px solid #d0103a; }
details summary { cursor: pointer; color: #444; margin-bottom: 4px; }
table { border-collapse: collapse; }
td, th { text-align: left; padding: 2px 12px 2px 0; vertical-align: top; }
td.time { text-align: right; font-variant-numeric: tabular-nums; }
ul { margin: 0; padding-left: 20px; }
svg { width: 100%; height: auto; }
svg text { font: 11px system-ui, sans-serif; fill: #333; }
.legend span { display: inline-block; margin-right: 14px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -1px; }
)";

// Colours of the timeline, by what a try came to.
constexpr std::string_view passed_colour = "#2e7d32";
// Passed and failed use the same values as .ok and .failed in the style sheet, so a change to one
// belongs in both.
constexpr std::string_view failed_colour = "#c62828";
constexpr std::string_view ignored_colour = "#f9a825";
constexpr std::string_view cut_short_colour = "#6a1b9a";
// For a slice marked abandoned, whatever outcome is stored with it.
constexpr std::string_view unfinished_colour = "#90a4ae";
// Not a try's colour: it fills the set-up and ending bars in the row of the run itself.
constexpr std::string_view run_colour = "#9e9e9e";

// The order of the tests matters: the two flags are looked at before the outcome. A slice that is
// both abandoned and cut short gets the unfinished colour, and a cut-short one never shows as
// passed.
std::string_view colour_of(const TimelineSlice& slice) {
    if (slice.abandoned) return unfinished_colour;
    if (slice.cut_short) return cut_short_colour;
    if (slice.outcome == Outcome::Kind::pass) return passed_colour;
    if (slice.outcome == Outcome::Kind::ignored) return ignored_colour;
    return failed_colour;
}

std::string seconds_text(double seconds) { return fixed_decimal(seconds, 3) + "s"; }

// A `to` that lies before `from` counts as zero seconds, so no negative time or position reaches
// the drawing.
double seconds_between(TimelineClock::time_point from, TimelineClock::time_point to) {
    return std::chrono::duration<double>(std::max(to - from, TimelineClock::duration::zero())).count();
}

// Builds the escaped text as one string, for names and messages joined into markup. A case's
// output goes through html_escape_to instead, which needs no second full copy.
std::string escaped(std::string_view bytes) { return html_escape(bytes); }

class HtmlReporter final : public Reporter {
public:
    // The output and the recorder are held by reference, so both must outlive the reporter; the
    // config is moved in and kept.
    HtmlReporter(Output& out, const TimelineRecorder& recorder, ViewConfig config)
        : out_(out), recorder_(recorder), config_(std::move(config)) {}

    // Each result feeds the slowest table, but a full copy is kept only of a failed or flaky case,
    // so a long run of passing cases does not pile up its results here.
    void case_result(const CompletedCase& result) override {
        slowest_.add(result);
        if (result.outcome.is_failure() || result.flaky()) kept_.push_back(result);
        // A benchmark's outcome message holds its figures as text. The case itself is kept as a
        // pointer, so the TestCase must still exist when the page is written.
        if (result.outcome.kind == Outcome::Kind::bench) measured_.emplace_back(result.desc, result.outcome.message);
    }

    void case_not_run(const TestCase& desc, std::string_view reason) override {
        // Stores the address of the case but a copy of the reason, since a view of the reason need
        // not stay valid until the page is written.
        not_run_.emplace_back(&desc, std::string(reason));
    }

    bool run_finish(const Tallies& tallies) override {
        // The page's verdict is stricter than the value returned below: a check that failed
        // outside any test, or a run cut short, makes the page say FAILED even with no failed
        // case.
        const bool ok = tallies.failed == 0 && tallies.outside_failures.empty() && !tallies.cut_short;
        out_.write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                   escaped(config_.suite_name) + (ok ? ": ok" : ": FAILED") + "</title>\n<style>" +
                   std::string(style) + "</style>\n</head>\n<body>\n");
        summary(tallies, ok);
        failures();
        // The recorder is asked only now, after the last result, so the timeline covers the whole
        // run.
        timeline(recorder_.timeline());
        flaky();
        benchmarks();
        ignored(tallies);
        not_run();
        slowest();
        out_.write("</body>\n</html>\n");
        // Reports only whether any case failed, the same rule as the other reporters here.
        return tallies.failed == 0;
    }

private:
    // The id and the label go into the markup unescaped, so callers must pass fixed words and
    // never text from the run.
    void count(std::string_view id, std::string_view label, std::size_t value) {
        out_.write("<div><dt>" + std::string(label) + "</dt><dd id=\"" + std::string(id) + "\">" +
                   std::to_string(value) + "</dd></div>");
    }

    void summary(const Tallies& t, bool ok) {
        // The chosen literal closes the class attribute opened before it and also carries the
        // words, so the colour and the verdict cannot disagree.
        out_.write("<header id=\"summary\">\n<h1>" + escaped(config_.suite_name) + "</h1>\n<p class=\"verdict " +
                   (ok ? "ok\">test result: ok" : "failed\">test result: FAILED") + "</p>\n<dl class=\"counts\">");
        count("tests", "tests", t.total);
        count("passed", "passed", t.passed);
        count("failed", "failed", t.failed);
        count("ignored", "ignored", t.ignored);
        // Flaky, measured and not-run counts appear only when they are not zero; the other counts
        // are shown even at zero.
        if (t.flaky != 0) count("flaky", "flaky", t.flaky);
        if (t.measured != 0) count("measured", "measured", t.measured);
        if (!not_run_.empty()) count("not-run", "not run", not_run_.size());
        count("filtered-out", "filtered out", t.filtered_out);
        out_.write("<div><dt>finished in</dt><dd id=\"elapsed\">" + fixed_decimal(t.elapsed.count(), 2) +
                   "s</dd></div></dl>\n");
        // An early end and each outside failure get a line of their own here, because they can
        // turn the verdict to FAILED while the failed count is 0.
        if (t.cut_short) out_.write("<p class=\"note\">The run ended early: " + escaped(*t.cut_short) + "</p>\n");
        for (const std::string& failure : t.outside_failures)
            out_.write("<p class=\"note\">A check failed outside any test: " + escaped(failure) + "</p>\n");
        out_.write("</header>\n");
    }

    // Each failed case: what failed, its failure blocks, and its output.
    void failures() {
        std::size_t shown = 0;
        // kept_ also holds flaky cases that passed in the end, so its size is not the number of
        // failures. With a failure, a flaky case and a failure kept, the heading says 2.
        for (const CompletedCase& result : kept_) shown += result.outcome.is_failure() ? 1 : 0;
        if (shown == 0) return;
        out_.write("<section id=\"failures\">\n<h2>Failures (" + std::to_string(shown) + ")</h2>\n");
        std::size_t number = 0;
        for (const CompletedCase& result : kept_) {
            // Skipped before the number goes up, so the ids run without gaps: failure-1, failure-2
            // and so on.
            if (!result.outcome.is_failure()) continue;
            out_.write("<article class=\"failure\" id=\"failure-" + std::to_string(++number) + "\">\n<h3>" +
                       escaped(result.desc->name) + " <span class=\"failed\">" +
                       escaped(outcome_word(result.outcome.kind)) + "</span></h3>\n<p class=\"meta\">" +
                       std::string(case_kind_word(result.desc->kind)) + " test");
            if (result.failure) out_.write(", " + escaped(result.failure->type));
            out_.write(", " + seconds_text(result.duration.count()));
            if (result.tries > 1) out_.write(", " + std::to_string(result.tries) + " tries");
            out_.write("</p>\n");
            failure_blocks(result);
            // The final try is already shown above; these are the ones that failed before it, each
            // folded away. Index 0 is try 1. A try without failure details shows its outcome
            // message instead.
            for (std::size_t i = 0; i < result.failed_tries.size(); ++i) {
                const CompletedCase::FailedTry& earlier = result.failed_tries[i];
                out_.write("<details><summary>try " + std::to_string(i + 1) + "</summary>\n<pre class=\"block\">" +
                           escaped(earlier.failure ? earlier.failure->block : earlier.outcome.message) +
                           "</pre>\n</details>\n");
            }
            out_.write("</article>\n");
        }
        out_.write("</section>\n");
    }

    void failure_blocks(const CompletedCase& result) {
        // Picks the first text that is not empty: the failure's block, then the outcome's message,
        // then the word for the outcome. A failure that left no details still gets a box that says
        // something.
        std::string block = result.failure ? result.failure->block : std::string();
        if (block.empty()) block = result.outcome.message.empty() ? std::string(outcome_word(result.outcome.kind))
                                                                  : result.outcome.message;
        out_.write("<pre class=\"block\">" + escaped(block) + "</pre>\n");
        if (result.failure)
            for (const std::string& later : result.failure->later_blocks)
                out_.write("<pre class=\"block\">" + escaped(later) + "</pre>\n");
        // The output less the blocks just shown, which it holds too.
        std::string held;
        // `held` is storage handed to own_output and must stay in scope while the two parts of
        // `own` are being written.
        const OwnOutput own = own_output(result.output, result.failure, held);
        if (own.empty()) return;
        out_.write("<details open><summary>output</summary>\n<pre class=\"output\">");
        // Written in pieces as it is escaped: an output may be far larger
        // than the rest of the page.
        html_escape_to(own.first, [this](std::string_view piece) { out_.write(piece); });
        // The second part follows the first with nothing between them, so both read as one output
        // in the same element.
        html_escape_to(own.second, [this](std::string_view piece) { out_.write(piece); });
        out_.write("</pre>\n</details>\n");
    }

    // Draws the run as SVG: one row per lane, time from left to right. Row 0 belongs to the run
    // itself, and the cases' lanes start at 1.
    void timeline(const Timeline& t) {
        constexpr double label_width = 130, plot_width = 1000, row_height = 18, axis_height = 24;
        // The floor of one microsecond keeps the division in x from being by zero when a run took
        // no measurable time.
        const double total = std::max(seconds_between(t.origin, t.finished), 1e-6);
        // One row more than there are lanes, for row 0. With 3 lanes the height is 24 + 18 * 4 + 4
        // = 100.
        const double height = axis_height + row_height * static_cast<double>(t.lanes + 1) + 4;
        // Maps a moment to a horizontal position right of the labels. In a run of 8 seconds, a
        // moment 2 seconds in lands at 130 + 1000 * 2 / 8 = 380. A moment before the origin lands
        // on the left edge, at 130.
        auto x = [&](TimelineClock::time_point at) { return label_width + plot_width * seconds_between(t.origin, at) / total; };
        // The top edge of a lane's row: lane 2 starts at 24 + 18 * 2 = 60.
        auto y = [&](std::size_t lane) { return axis_height + row_height * static_cast<double>(lane); };
        auto number = [](double value) { return fixed_decimal(value, 2); };
        // Draws one bar with a tooltip. The title is put into the markup as it is, so the caller
        // must have escaped any text from the run.
        auto rect = [&](TimelineClock::time_point from, TimelineClock::time_point to, std::size_t lane,
                        std::string_view colour, const std::string& title) {
            const double left = x(from);
            // Very short bars are widened so that they stay visible: 1 ms of a 10 second run would
            // be 0.1 units wide and is drawn 0.6 wide.
            const double width = std::max(x(to) - left, 0.6);
            // The bar sits 2 units below the row's top and is 4 shorter than the row, which leaves
            // a gap between lanes. In lane 2 it spans 62 to 76.
            out_.write("<rect x=\"" + number(left) + "\" y=\"" + number(y(lane) + 2) + "\" width=\"" + number(width) +
                       "\" height=\"" + number(row_height - 4) + "\" fill=\"" + std::string(colour) + "\"><title>" +
                       title + "</title></rect>\n");
        };

        out_.write("<section id=\"timeline\">\n<h2>Timeline</h2>\n<p class=\"legend\">"
                   "<span><i style=\"background:" + std::string(passed_colour) + "\"></i>passed</span>"
                   "<span><i style=\"background:" + std::string(failed_colour) + "\"></i>failed</span>"
                   "<span><i style=\"background:" + std::string(ignored_colour) + "\"></i>skipped</span>"
                   "<span><i style=\"background:" + std::string(cut_short_colour) + "\"></i>cut short</span>"
                   "<span><i style=\"background:" + std::string(unfinished_colour) + "\"></i>not finished</span>"
                   "<span><i style=\"background:" + std::string(run_colour) + "\"></i>the run's set-up and ending</span>"
                   "</p>\n<svg viewBox=\"0 0 " + number(label_width + plot_width + 10) +
                   " " + number(height) + "\" role=\"img\" aria-label=\"timeline of the run\">\n");
        // The time axis, in five steps.
        for (int step = 0; step <= 5; ++step) {
            // Five steps need six lines, both ends included. In a run of 8 seconds, step 2 stands
            // at 130 + 400 = 530 and is labelled with 3.2 seconds. The first and last labels are
            // anchored inwards so that they stay within the plot.
            const double at = label_width + plot_width * step / 5;
            out_.write("<line x1=\"" + number(at) + "\" y1=\"" + number(axis_height - 4) + "\" x2=\"" + number(at) +
                       "\" y2=\"" + number(height) + "\" stroke=\"#e0e0e0\"/><text x=\"" + number(at) +
                       "\" y=\"12\" text-anchor=\"" + (step == 0 ? "start" : step == 5 ? "end" : "middle") + "\">" +
                       seconds_text(total * step / 5) + "</text>\n");
        }
        // What a lane stands for depends on how the run was made: child processes when isolated,
        // threads otherwise.
        const std::string lane_word = t.isolated ? "children " : "threads ";
        out_.write("<text x=\"4\" y=\"" + number(y(0) + 13) + "\">run</text>\n");
        for (std::size_t lane = 1; lane <= t.lanes; ++lane)
            out_.write("<text x=\"4\" y=\"" + number(y(lane) + 13) + "\">" + lane_word + std::to_string(lane) +
                       "</text>\n");
        rect(t.origin, t.setup_ended, 0, run_colour, "set-up: " + seconds_text(seconds_between(t.origin, t.setup_ended)));
        for (const TimelineSlice& slice : t.slices) {
            // Only the name comes from the run and needs escaping; the rest is fixed words and
            // numbers. A full title reads "name: not finished (cut short), try 2 of 3, 0.120s".
            std::string title = escaped(slice.desc->name) + ": " +
                                std::string(slice.abandoned ? "not finished" : outcome_word(slice.outcome));
            if (slice.cut_short) title += " (cut short)";
            if (slice.tries > 1) title += ", try " + std::to_string(slice.attempt) + " of " + std::to_string(slice.tries);
            title += ", " + seconds_text(seconds_between(slice.began, slice.ended));
            rect(slice.began, slice.ended, slice.lane, colour_of(slice), title);
            // Marks the end of the slice with a black line over the full row height. It is written
            // after the bar because SVG paints later elements on top.
            if (slice.hit_time_limit())
                out_.write("<line x1=\"" + number(x(slice.ended)) + "\" y1=\"" + number(y(slice.lane)) + "\" x2=\"" +
                           number(x(slice.ended)) + "\" y2=\"" + number(y(slice.lane) + row_height) +
                           "\" stroke=\"#000\" stroke-width=\"2\"><title>" + escaped(slice.desc->name) +
                           ": time limit</title></line>\n");
        }
        // Shares row 0 with the set-up bar; the time between the two is left empty there.
        rect(t.ending_began, t.finished, 0, run_colour,
             "ending: " + seconds_text(seconds_between(t.ending_began, t.finished)));
        out_.write("</svg>\n</section>\n");
    }

    void flaky() {
        // Pointers into kept_, which stays unchanged while the page is written, so they remain
        // valid.
        std::vector<const CompletedCase*> flaky;
        for (const CompletedCase& result : kept_)
            if (result.flaky()) flaky.push_back(&result);
        if (flaky.empty()) return;
        out_.write("<section id=\"flaky\">\n<h2>Flaky (" + std::to_string(flaky.size()) +
                   ")</h2>\n<p>Passed only after failing first.</p>\n<ul>\n");
        for (const CompletedCase* result : flaky) {
            out_.write("<li>" + escaped(result->desc->name) + ": passed on try " + std::to_string(result->tries));
            // Read without a check, so a case may count as flaky only if it has at least one
            // failed try on record.
            const CompletedCase::FailedTry& first = result->failed_tries.front();
            const std::string& why = first.failure ? first.failure->message : first.outcome.message;
            // Only the first line of the message is shown, to keep the list compact. Without a
            // line break, find gives npos and substr returns the whole message.
            if (!why.empty()) out_.write("; first failure: " + escaped(why.substr(0, why.find('\n'))));
            out_.write("</li>\n");
        }
        out_.write("</ul>\n</section>\n");
    }

    // Each benchmark that was measured, with its figures as the console
    // shows them.
    void benchmarks() {
        if (measured_.empty()) return;
        out_.write("<section id=\"benchmarks\">\n<h2>Benchmarks (" + std::to_string(measured_.size()) + ")</h2>\n<ul>\n");
        // The figures are text taken from the outcome's message, so they are escaped like any
        // other text of the run.
        for (const auto& [desc, figures] : measured_)
            out_.write("<li>" + escaped(desc->name) + ": " + escaped(figures) + "</li>\n");
        out_.write("</ul>\n</section>\n");
    }

    void ignored(const Tallies& t) {
        // Taken from the tallies, not from case_result, which keeps nothing about ignored cases
        // beyond the slowest table's input.
        if (t.ignores.empty()) return;
        out_.write("<section id=\"ignored\">\n<h2>Ignored (" + std::to_string(t.ignores.size()) + ")</h2>\n<ul>\n");
        for (const auto& [desc, reason] : t.ignores)
            out_.write("<li>" + escaped(desc->name) + (reason ? ": " + escaped(*reason) : std::string()) + "</li>\n");
        out_.write("</ul>\n</section>\n");
    }

    void not_run() {
        if (not_run_.empty()) return;
        out_.write("<section id=\"not-run\">\n<h2>Not run (" + std::to_string(not_run_.size()) + ")</h2>\n<ul>\n");
        for (const auto& [desc, reason] : not_run_)
            out_.write("<li>" + escaped(desc->name) + ": " + escaped(reason) + "</li>\n");
        out_.write("</ul>\n</section>\n");
    }

    void slowest() {
        // The entries are written in the order they come back, with no sorting here.
        const std::vector<SlowestCases::Entry> entries = slowest_.slowest(config_.slowest);
        if (entries.empty()) return;
        out_.write("<section id=\"slowest\">\n<h2>Slowest</h2>\n<table>\n<tr><th>time</th><th>test</th><th>outcome</th></tr>\n");
        for (const SlowestCases::Entry& entry : entries) {
            out_.write("<tr><td class=\"time\">" + seconds_text(entry.seconds) + "</td><td>" + escaped(entry.desc->name) +
                       "</td><td>" + std::string(outcome_word(entry.outcome)) +
                       (entry.tries > 1 ? ", " + std::to_string(entry.tries) + " tries" : std::string()) + "</td></tr>\n");
        }
        out_.write("</table>\n</section>\n");
    }

    Output& out_;
    // Read only in run_finish, so the recorder may still be filling while cases are reported.
    const TimelineRecorder& recorder_;
    const ViewConfig config_;
    SlowestCases slowest_;
    // Failed and flaky cases, in the order they were reported.
    std::vector<CompletedCase> kept_;
    // The pointers do not own the cases; the reasons are copies.
    std::vector<std::pair<const TestCase*, std::string>> not_run_;
    // Benchmarks measured, with their figures, in the order they were reported.
    std::vector<std::pair<const TestCase*, std::string>> measured_;
};

}  // namespace

// The reporter returned keeps references to `out` and `recorder`, so the caller must keep both
// alive until it is destroyed.
std::unique_ptr<Reporter> make_html_reporter(Output& out, const TimelineRecorder& recorder, ViewConfig config) {
    return std::make_unique<HtmlReporter>(out, recorder, std::move(config));
}

}  // namespace runner
