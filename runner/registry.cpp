#include "runner/registry.h"

#include <algorithm>
#include <tuple>

namespace runner {

namespace {

// The list's head. A function-local static of a trivial type is initialised
// before any use, so registrations in other files may run first in any
// order.
const CaseRegistration*& list_head() noexcept {
    static const CaseRegistration* head = nullptr;
    return head;
}

std::string position(const TestCase& desc) {
    return std::string(desc.source_path) + ":" + std::to_string(desc.start_line) + ":" +
           std::to_string(desc.start_col);
}

}  // namespace

CaseRegistration::CaseRegistration(const TestCase& desc) noexcept : desc_(&desc) {
    const CaseRegistration*& head = list_head();
    next_ = head;
    head = this;
}

std::vector<const TestCase*> registered_cases() {
    std::size_t count = 0;
    for (const CaseRegistration* at = list_head(); at; at = at->next_) ++count;
    std::vector<const TestCase*> cases;
    cases.reserve(count);
    for (const CaseRegistration* at = list_head(); at; at = at->next_) cases.push_back(at->desc_);
    return cases;
}

std::string sort_registered_cases(std::vector<const TestCase*>& cases) {
    // Names compare once per step (a tuple would compare them twice);
    // positions break ties so that the refusal names the same two places
    // whatever order the files were linked in.
    auto before = [](const TestCase* a, const TestCase* b) {
        if (int order = a->name.compare(b->name); order != 0) return order < 0;
        return std::tie(a->source_path, a->start_line, a->start_col) <
               std::tie(b->source_path, b->start_line, b->start_col);
    };
    std::sort(cases.begin(), cases.end(), before);
    auto twice = std::adjacent_find(cases.begin(), cases.end(),
                                    [](const TestCase* a, const TestCase* b) { return a->name == b->name; });
    if (twice == cases.end()) return {};
    return "case '" + std::string((*twice)->name) + "' is registered twice: at " + position(**twice) + " and at " +
           position(**std::next(twice));
}

}  // namespace runner
