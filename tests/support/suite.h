// What the integration suite's source needs: the runner's checks, the
// fixtures' building blocks and the library under test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "handoff/install_path.h"
#include "handoff/json.h"
#include "handoff/same_file.h"
#include "runner/case.h"
#include "runner/check.h"
#include "runner/main.h"
#include "platform/process.h"
#include "runner/text.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

// Plain, case-sensitive substring search, as every output check uses.
inline bool contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

// Defines the case function `name`, whose name stands right after "TC(" on
// the line, and records that span for the case table.
#define TC RUNNER_WRITTEN_AT_ TC_NAMED_
#define TC_NAMED_(name)                                                                              \
    name##_at{};                                                                                     \
    constexpr ::runner::SourceSpan name##_span =                                                     \
        ::runner::span_after(name##_at.in(__FILE__), sizeof("TC(") - 1, #name);                      \
    void name()

// The case-table entry of an integration case defined with TC.
#define INTEGRATION_CASE(case_name)                                                                  \
    ::runner::TestCase {                                                                             \
        .name = #case_name, .source_path = case_name##_span.file, .start_line = case_name##_span.start_line, \
        .start_col = case_name##_span.start_col, .end_line = case_name##_span.end_line,              \
        .end_col = case_name##_span.end_col, .kind = ::runner::CaseKind::integration, .body = case_name \
    }
