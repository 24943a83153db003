// Registrations that make no case, for the runner's tests of them: a table
// whose rows are read at start-up from a file that is not there and an
// empty type list refuse the run before anything runs; a table that may be
// empty on purpose says so and the run goes on. Built without
// REFUSE_EMPTY, only the table that allows it is empty.
#include <fstream>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/registry.h"
#include "runner/table_cases.h"
#include "runner/typed_cases.h"

namespace {

// One row per line of a file; no file, no rows.
std::vector<std::string> lines_of(const char* path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::vector<std::string> missing_rows = lines_of("no/such/rows/file.txt");

}  // namespace

TESTRUN_CASE(plain_passes) { CHECK_EQ(1 + 1, 2); }

TESTRUN_TABLE_CASE(may_have_no_rows, missing_rows, row, runner::allow_empty()) { CHECK(row.empty()); }

#ifdef REFUSE_EMPTY
TESTRUN_TABLE_CASE(rows_from_a_missing_file, missing_rows, row) { CHECK(row.empty()); }

TESTRUN_TYPED_CASE(no_types, runner::types<>, T) { CHECK(false); }
#endif
