/*
 * Ranks a run's cases by the time of all their tries and prints the slowest. Results gather
 * unsorted as case_result passes them to add; run_finish has slowest sort a copy, then sends the
 * whole list out in one write.
 */
#include "runner/report/slowest.h"

#include <algorithm>

#include "runner/text.h"

namespace runner {

void SlowestCases::add(const CompletedCase& result) {
    if (!result.span && result.failed_tries.empty()) return;  // it never ran to an end
    // The last try's time is in duration and the earlier ones' in failed_tries: failing after
    // 0.2s, then passing in 0.1s, counts as 0.3s.
    Seconds total = result.duration;
    for (const CompletedCase::FailedTry& earlier : result.failed_tries) total += earlier.duration;
    entries_.push_back({result.desc, total.count(), result.outcome.kind, result.tries});
}

std::vector<SlowestCases::Entry> SlowestCases::slowest(std::size_t count) const {
    std::vector<Entry> sorted = entries_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.seconds > b.seconds; });
    // Without the check, resize would grow a short list with entries whose desc is null, which
    // run_finish dereferences.
    if (sorted.size() > count) sorted.resize(count);
    return sorted;
}

namespace {

class SlowestList final : public Reporter {
public:
    SlowestList(Output& out, std::size_t count) : out_(out), count_(count) {}

    void case_result(const CompletedCase& result) override { cases_.add(result); }

    bool run_finish(const Tallies& tallies) override {
        const std::vector<SlowestCases::Entry> entries = cases_.slowest(count_);
        if (entries.empty()) return tallies.failed == 0;
        std::vector<std::string> times;
        std::size_t width = 0;
        for (const SlowestCases::Entry& entry : entries) {
            times.push_back(fixed_decimal(entry.seconds, 3) + "s");
            width = std::max(width, times.back().size());
        }
        std::string text = "slowest tests:\n";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // width is the longest time's, so the subtraction cannot wrap below zero: beside
            // 12.500s, 0.301s gets one space of padding.
            text += "    " + std::string(width - times[i].size(), ' ') + times[i] + "  " +
                    std::string(entries[i].desc->name);
            if (entries[i].tries > 1) text += " (" + std::to_string(entries[i].tries) + " tries)";
            text += "\n";
        }
        out_.write(text + "\n");
        return tallies.failed == 0;
    }

private:
    Output& out_;
    const std::size_t count_;
    SlowestCases cases_;
};

}  // namespace

std::unique_ptr<Reporter> make_slowest_list(Output& out, std::size_t count) {
    return std::make_unique<SlowestList>(out, count);
}

}  // namespace runner
