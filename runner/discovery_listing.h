// The listings of case discovery (runner_discover_cases): a listing of its
// own that any tool can read, and the same cases as the lines of a CTest
// file. Both are versioned: a change that would mislead an older reader
// gets a new version, and a new field is only added.
//
// The listing "cases-1": the line "testrun-cases 1", then per case a line
// "case" followed by a tab and the fields KEY=VALUE separated by tabs, then
// the line "end" and the number of cases. The fields, in this order: name,
// ignored (0 or 1), ignore_reason, file, line, kind (unit, integration,
// doc_example or unclassified), time_limit (whole seconds, 0 for none).
// Values are escaped by listing_escape (name_forms.h); readers skip keys
// they do not know.
//
// The listing "ctest-1": the line "# testrun-ctest 1", then per case an
// add_test line and a set_tests_properties line, then "# end" and the
// number of cases.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runner/case.h"
#include "runner/options.h"
#include "runner/report/output.h"

namespace runner {

// Writes `cases` in the form that `listing` asks for. Returns notes for
// standard error: the cases whose CTest test carries its name in another
// form. Throws RunStop for a case that cannot become a CTest test (an
// empty name without a prefix), before anything is written; throws
// OutputError.
std::vector<std::string> write_discovery_listing(const DiscoveryListing& listing, std::span<const TestCase> cases,
                                                 Output& out);

// The CTest test's time limit for a case whose own is `seconds`: a little
// more, so that the runner reports the case's time-out before CTest ends
// the process.
std::size_t ctest_timeout_for(std::size_t seconds);

}  // namespace runner
