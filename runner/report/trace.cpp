// The run's timeline in the trace event format: a JSON object with the
// events in `traceEvents` and the unit the viewers show in
// `displayTimeUnit`.
#include <algorithm>

#include "platform/process.h"
#include "runner/case_kind.h"
#include "runner/report/views.h"
#include "runner/text.h"

namespace runner {

namespace {

// Microseconds from the timeline's origin, never before it.
std::string micros(const Timeline& t, TimelineClock::time_point at) {
    // A time before the origin becomes 0, so no event gets a negative timestamp.
    const auto since = std::max(at - t.origin, TimelineClock::duration::zero());
    // A distance of 1,234,567 ns counts as 1234.567 microseconds, so three decimals reach down to
    // the nanosecond.
    return fixed_decimal(std::chrono::duration<double, std::micro>(since).count(), 3);
}

std::string micros_between(TimelineClock::time_point from, TimelineClock::time_point to) {
    // A pair in reverse order gives a length of 0, which also covers a slice that lies wholly
    // before the origin once its start has been moved up.
    const auto length = std::max(to - from, TimelineClock::duration::zero());
    return fixed_decimal(std::chrono::duration<double, std::micro>(length).count(), 3);
}

std::string quoted_json(std::string_view bytes) { return "\"" + json_escape(bytes) + "\""; }

// Ignores the run's events until run_finish and then draws everything from the recorder. The
// recorder must have handled its own run_finish first, or the end time and the abandoned tries are
// missing. It keeps references to the output and the recorder, so both must outlive it.
class TraceReporter final : public Reporter {
public:
    TraceReporter(Output& out, const TimelineRecorder& recorder, ViewConfig config)
        : out_(out), recorder_(recorder), config_(std::move(config)), pid_(std::to_string(platform::process_id())) {}

    bool run_finish(const Tallies& tallies) override {
        const Timeline t = recorder_.timeline();
        // The list is opened here and closed after the last event. Each event but the first writes
        // its own leading comma, so events can be added or left out without a trailing comma to
        // mend.
        out_.write("{\"displayTimeUnit\": \"ms\", \"traceEvents\": [\n");
        metadata("process_name", "0", quoted_json(config_.suite_name));
        metadata("thread_name", "0", "\"run\"");
        const std::string lane_name = t.isolated ? "isolated children, lane " : "case threads, lane ";
        // Lane numbers serve as thread ids; id 0 is already taken by the run's own lane.
        for (std::size_t lane = 1; lane <= t.lanes; ++lane) {
            metadata("thread_name", std::to_string(lane), "\"" + lane_name + std::to_string(lane) + "\"");
            // Written out here because metadata() can only give a `name` argument, while this
            // event needs a number under `sort_index`. It has viewers order the lanes by number.
            out_.write(",\n{\"name\": \"thread_sort_index\", \"ph\": \"M\", \"pid\": " + pid_ +
                       ", \"tid\": " + std::to_string(lane) + ", \"args\": {\"sort_index\": " + std::to_string(lane) +
                       "}}");
        }
        run_slice(t, "set-up", t.origin, t.setup_ended,
                  "{\"tests\": " + std::to_string(tallies.total) + ", \"filtered_out\": " +
                      std::to_string(tallies.filtered_out) + "}");
        for (const TimelineSlice& slice : t.slices) case_slice(t, slice);
        // The object stays open because optional members may follow; the closing brace is added in
        // the call that writes the slice.
        std::string ending = "{\"passed\": " + std::to_string(tallies.passed) +
                             ", \"failed\": " + std::to_string(tallies.failed) +
                             ", \"ignored\": " + std::to_string(tallies.ignored);
        // Left out when nothing was measured, so a run without benchmarks shows no such count.
        if (tallies.measured != 0) ending += ", \"measured\": " + std::to_string(tallies.measured);
        if (tallies.cut_short) ending += ", \"cut_short\": " + quoted_json(*tallies.cut_short);
        run_slice(t, "ending", t.ending_began, t.finished, ending + "}");
        out_.write("\n]}\n");
        return tallies.failed == 0;
    }

private:
    // The value goes into the event as it stands, so it must already be valid JSON, quotes
    // included.
    void metadata(std::string_view name, const std::string& tid, const std::string& value) {
        // The process's name comes first, and opens the list without a comma.
        const bool first = name == "process_name";
        out_.write(std::string(first ? "" : ",\n") + "{\"name\": \"" + std::string(name) +
                   "\", \"ph\": \"M\", \"pid\": " + pid_ + ", \"tid\": " + tid + ", \"args\": {\"name\": " + value +
                   "}}");
    }

    // Draws on lane 0. The arguments must be a complete JSON object, since they are written
    // unchanged.
    void run_slice(const Timeline& t, std::string_view name, TimelineClock::time_point from,
                   TimelineClock::time_point to, const std::string& args) {
        // The start is moved up to the origin for the duration as well as the timestamp, so both
        // agree: from 2 ms before the origin to 5 ms after it gives a start of 0 and a length of 5
        // ms, not 7.
        out_.write(",\n{\"name\": \"" + std::string(name) + "\", \"cat\": \"run\", \"ph\": \"X\", \"ts\": " +
                   micros(t, from) + ", \"dur\": " + micros_between(std::max(from, t.origin), to) + ", \"pid\": " +
                   pid_ + ", \"tid\": 0, \"args\": " + args + "}");
    }

    void case_slice(const Timeline& t, const TimelineSlice& slice) {
        const std::string tid = std::to_string(slice.lane);
        // An abandoned try is recorded with the outcome fail, but no result ever came for it, so
        // it is shown as not finished. The object is left open for the optional members below; of
        // the two braces that end the event, the first closes it.
        std::string args = "{\"outcome\": \"" +
                           std::string(slice.abandoned ? "not finished" : outcome_word(slice.outcome)) +
                           "\", \"try\": " + std::to_string(slice.attempt) + ", \"tries\": " +
                           std::to_string(slice.tries) + ", \"kind\": \"" +
                           std::string(case_kind_word(slice.desc->kind)) + "\"";
        if (!slice.failure_type.empty()) args += ", \"failure\": " + quoted_json(slice.failure_type);
        if (slice.cut_short) args += ", \"cut_short\": true";
        // Escaped and quoted once, then used both as the slice's name and as the `case` argument
        // of the time limit event.
        const std::string name = quoted_json(slice.desc->name);
        out_.write(",\n{\"name\": " + name + ", \"cat\": \"case\", \"ph\": \"X\", \"ts\": " + micros(t, slice.began) +
                   ", \"dur\": " + micros_between(std::max(slice.began, t.origin), slice.ended) + ", \"pid\": " + pid_ +
                   ", \"tid\": " + tid + ", \"args\": " + args + "}}");
        // A try stopped at its time limit (isolated), or whose limit ended
        // the run (threads): an instant at its end.
        if (slice.hit_time_limit())
            out_.write(",\n{\"name\": \"time limit\", \"cat\": \"case\", \"ph\": \"i\", \"s\": \"t\", \"ts\": " +
                       micros(t, slice.ended) + ", \"pid\": " + pid_ + ", \"tid\": " + tid + ", \"args\": {\"case\": " +
                       name + ", \"stopped\": " + (t.isolated ? "true" : "false") + "}}");
    }

    Output& out_;
    const TimelineRecorder& recorder_;
    const ViewConfig config_;
    // Kept as text because every event repeats it.
    const std::string pid_;
};

}  // namespace

std::unique_ptr<Reporter> make_trace_reporter(Output& out, const TimelineRecorder& recorder, ViewConfig config) {
    return std::make_unique<TraceReporter>(out, recorder, std::move(config));
}

}  // namespace runner
