// Cases that expect the end of their process (runner::expect_exit,
// expect_signal, expect_exception_code): how the run judges one, once its
// process has ended. Such a case always runs in a process of its own, by
// the isolation mode's executor (process_executor.h), also in a run whose
// other cases stay on threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "runner/case_result.h"

namespace runner {

// What the case expects, as words after "expected the case's process ":
// "to exit with status 3", "to be killed by signal 6 (SIGABRT)", and
// ` with "text" in its output` for a text.
std::string expected_death_text(const ExpectedDeath& expected);

// The record of `desc`, which expects the end of its process. `reported`
// is the record that the case's process handed back, if it did: the case
// returned, failed or skipped itself rather than end the process; with
// `lingered` the process did not exit after it. `early_failures` are the
// failures the case handed on before its process ended (checks that go
// on, failures on threads the case started). `ended` is how the process
// ended, with its output. The case passes when its process ended as
// expected, with the text in its output, and nothing failed before; a case
// that skipped itself stays skipped; otherwise it fails with a message
// that says what was expected and what happened instead (a case that
// failed keeps its first failure's detail). The duration and the output
// are the caller's to set.
CompletedCase judge_death(const TestCase& desc, std::optional<CompletedCase> reported,
                          const std::vector<FailureDetail>& early_failures, bool lingered,
                          const platform::SpawnResult& ended);

}  // namespace runner
