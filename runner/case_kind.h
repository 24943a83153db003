// The words that name the kinds of cases in listings, labels and the views
// of a run.
#pragma once

#include <string_view>

#include "runner/case.h"

namespace runner {

// "unit", "integration", "doc_example" or "unclassified".
constexpr std::string_view case_kind_word(CaseKind kind) {
    switch (kind) {
    case CaseKind::unit: return "unit";
    case CaseKind::integration: return "integration";
    case CaseKind::doc_example: return "doc_example";
    case CaseKind::unclassified: break;
    }
    return "unclassified";
}

}  // namespace runner
