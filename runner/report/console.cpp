/*
 * Turns cases, tallies and counts into the text of a console report. The name_column overloads and
 * elapsed_suffix return strings for the caller to place, while the functions in console write
 * straight to the Output. Nothing is kept between calls, so the order of the caller's calls is the
 * order of the report. write_summary both prints the verdict and returns it, so the two cannot
 * differ.
 */
#include "runner/report/console.h"

#include <algorithm>

#include "runner/text.h"

namespace runner {

std::string name_column(const TestCase& desc, std::size_t bench_width) {
    std::string mode;
    // An ignored case gets no mode. Otherwise the first match wins: an expected failure hides both
    // build modes, and an expected build failure hides build_only.
    if (!desc.ignore) {
        if (desc.expected_failure.kind != ExpectedFailure::Kind::no) mode = "should panic";
        else if (desc.expect_build_failure) mode = "compile fail";
        else if (desc.build_only) mode = "compile";
    }
    std::string column = "test " + std::string(desc.name);
    // The size test also keeps the unsigned subtraction from wrapping when the name is longer than
    // the column. A 5-character name in a width of 8 gets 3 spaces, placed before any mode.
    if (is_benchmark(desc) && desc.name.size() < bench_width) column.append(bench_width - desc.name.size(), ' ');
    if (!mode.empty()) column += " - " + mode;
    return column + " ... ";
}

std::string name_column(const TestCase& desc, const ReporterConfig& config) {
    // Width 0 turns padding off, since no name is shorter than that.
    return name_column(desc, config.measure_benchmarks ? config.bench_name_width : 0);
}

std::string elapsed_suffix(Seconds elapsed) { return " <" + fixed_decimal(elapsed.count(), 3) + "s>"; }

namespace console {

void write_long_running(Output& out, const TestCase& desc, std::chrono::seconds limit) {
    out.write("test " + std::string(desc.name) + " has been running for over " + std::to_string(limit.count()) +
              " seconds\n");
}

void write_run_start(Output& out, std::size_t count, std::optional<std::uint64_t> seed) {
    std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
    out.write(line + "\n");
}

void write_repetition_start(Output& out, std::size_t number, std::size_t of) {
    out.write("repetition " + std::to_string(number) +
              (of == 0 ? std::string(" (until a failure)") : " of " + std::to_string(of)) + "\n");
}

void write_section(Output& out, std::string_view title, const Tallies::Entries& entries) {
    const std::string heading = "\n" + std::string(title) + ":\n";
    out.write(heading);
    // An entry with neither output nor note gets no block here, but its name still appears in the
    // list below.
    auto shown = [](const Tallies::Entry& entry) { return !entry.output.empty() || !entry.note.empty(); };
    // Outputs are written in pieces as they are decoded, never gathered:
    // one may be far larger than the rest of the report.
    if (std::any_of(entries.begin(), entries.end(), shown)) {
        out.write("\n");
        for (const Tallies::Entry& entry : entries) {
            if (!shown(entry)) continue;
            out.write("---- " + std::string(entry.desc->name) + " stdout ----\n");
            decode_utf8_lossy_to(entry.output.view(), [&out](std::string_view piece) { out.write(piece); });
            out.write(decode_utf8_lossy(entry.note));
            out.write("\n");
        }
    }
    out.write(heading);
    // The views borrow the names from the cases, so sorting moves no text and leaves the entries
    // in their own order.
    std::vector<std::string_view> names;
    for (const Tallies::Entry& entry : entries) names.push_back(entry.desc->name);
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) out.write("    " + std::string(name) + "\n");
}

bool write_summary(Output& out, const Tallies& t) {
    // A check that failed outside any case fails the run too, though it
    // counts for no case: the line says so and how many there were. A run
    // cut short failed, even when no case was in flight to fail with it.
    const std::size_t outside = t.outside_failures.size();
    // cut_short changes only this verdict, not the counts, so a line can read FAILED beside "0
    // failed".
    bool success = t.failed == 0 && outside == 0 && !t.cut_short;
    out.write("\ntest result: ");
    if (success) out.write_colored("ok", Color::green);
    else out.write_colored("FAILED", Color::red);
    out.write(". " + std::to_string(t.passed) + " passed; " + std::to_string(t.failed) + " failed; " +
              std::to_string(t.ignored) + " ignored; " + std::to_string(t.measured) + " measured; " +
              std::to_string(t.filtered_out) + " filtered out");
    // Only runs with retries have flaky cases.
    if (t.flaky != 0) out.write("; " + std::to_string(t.flaky) + " flaky");
    if (outside != 0)
        out.write("; " + std::to_string(outside) + (outside == 1 ? " check" : " checks") + " failed outside any test");
    out.write("; finished in " + fixed_decimal(t.elapsed.count(), 2) + "s");
    out.write("\n\n");
    // The emptiness test must come before front(), which is undefined on an empty container.
    if (t.total == 1 && t.ignored == 1 && !t.ignores.empty()) {
        const auto& [only, reason] = t.ignores.front();
        if (reason) out.write("test: " + std::string(only->name) + ", ignore_message: " + *reason + "\n\n");
    }
    return success;
}

void write_discovered(Output& out, const TestCase& desc, std::string_view kind_word) {
    out.write(std::string(desc.name) + ": " + std::string(kind_word) + "\n");
}

void write_discovery_counts(Output& out, const DiscoveryCounts& counts) {
    // Only exactly 1 is singular, so zero gives "0 tests".
    auto plural = [](std::size_t n, std::string_view word) {
        return n == 1 ? "1 " + std::string(word) : std::to_string(n) + " " + std::string(word) + "s";
    };
    // The blank line sets the counts apart from the listed names; with nothing listed it is left
    // out.
    if (counts.tests != 0 || counts.benchmarks != 0) out.write("\n");
    out.write(plural(counts.tests, "test") + ", " + plural(counts.benchmarks, "benchmark") + "\n");
}

}  // namespace console

}  // namespace runner
