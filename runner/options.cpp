#include "runner/options.h"

namespace runner {

TimeThreshold TimeOptions::threshold_for(CaseKind kind) const {
    switch (kind) {
    case CaseKind::unit: return unit;
    case CaseKind::integration: return integration;
    case CaseKind::doc_example: return doc_example;
    case CaseKind::unclassified: break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace runner
