// The slowest cases of a run: kept as the results come, listed after the
// console report's summary when TESTRUN_SLOWEST asks for them, and on the
// HTML page.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "runner/report/reporter.h"

namespace runner {

// A case's time is that of all its tries; a case that did not run (ignored
// before it started, or cut short by the end of the run) has none and is
// not listed.
class SlowestCases {
public:
    struct Entry {
        const TestCase* desc;
        double seconds;
        Outcome::Kind outcome;
        unsigned tries;
    };

    void add(const CompletedCase& result);
    // The `count` slowest, slowest first; cases of the same time in the
    // order they were reported.
    std::vector<Entry> slowest(std::size_t count) const;

private:
    std::vector<Entry> entries_;
};

// Writes to `out`, after the summary that the console report wrote at
// run_finish (so it must get every event after the console report):
//
//     slowest tests:
//         0.301s  slow
//         0.002s  fails_check (2 tries)
//
// followed by an empty line; nothing when no case ran. The times stand in
// one column, with three decimals.
std::unique_ptr<Reporter> make_slowest_list(Output& out, std::size_t count);

}  // namespace runner
