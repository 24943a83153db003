#include "testrun/registry.h"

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

CaseRegistration::CaseRegistration(const TestCase& desc) noexcept : CaseRegistration(std::span(&desc, 1)) {}

CaseRegistration::CaseRegistration(std::span<const TestCase> descs) noexcept : descs_(descs) {
    const CaseRegistration*& head = list_head();
    next_ = head;
    head = this;
}

CaseRegistration::CaseRegistration(MadeNone none) noexcept : made_none_(none.prototype) {
    const CaseRegistration*& head = list_head();
    next_ = head;
    head = this;
}

std::vector<std::string> registrations_that_made_none() {
    std::vector<std::string> lines;
    for (const CaseRegistration* at = list_head(); at; at = at->next_)
        if (at->made_none_)
            lines.push_back("'" + std::string(at->made_none_->name) + "' at " + position(*at->made_none_) +
                            " makes no case: its rows or types are empty (runner::allow_empty() lets a table be "
                            "empty on purpose)");
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<const TestCase*> registered_cases() {
    std::size_t count = 0;
    for (const CaseRegistration* at = list_head(); at; at = at->next_) count += at->descs_.size();
    std::vector<const TestCase*> cases;
    cases.reserve(count);
    for (const CaseRegistration* at = list_head(); at; at = at->next_)
        for (const TestCase& desc : at->descs_) cases.push_back(&desc);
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
    const std::string first = position(**twice), second = position(**std::next(twice));
    std::string problem = "case '" + std::string((*twice)->name) + "' is registered twice: at " + first + " and at " + second;
    if (first == second) problem += " (two generated cases of one registration: give them names of their own)";
    return problem;
}

}  // namespace runner
