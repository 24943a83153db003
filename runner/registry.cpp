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

TestCase CaseRegistration::describe(std::string_view name, CaseBody::Plain body, std::source_location where,
                                    std::size_t name_offset) noexcept {
    const std::size_t name_col = where.column() + name_offset;
    return TestCase{.name = name,
                    .source_path = where.file_name(),
                    .start_line = where.line(),
                    .start_col = name_col,
                    .end_line = where.line(),
                    .end_col = name_col + name.size(),
                    .kind = CaseKind::unit,
                    .body = body};
}

void CaseRegistration::link() noexcept {
    const CaseRegistration*& head = list_head();
    next_ = head;
    head = this;
}

std::vector<TestCase> registered_cases() {
    std::vector<TestCase> cases;
    for (const CaseRegistration* at = list_head(); at; at = at->next_) cases.push_back(at->desc_);
    return cases;
}

std::string sort_registered_cases(std::vector<TestCase>& cases) {
    // Positions break ties so that the refusal names the same two places
    // whatever order the files were linked in.
    auto key = [](const TestCase& c) { return std::tie(c.name, c.source_path, c.start_line, c.start_col); };
    std::sort(cases.begin(), cases.end(), [&](const TestCase& a, const TestCase& b) { return key(a) < key(b); });
    auto twice = std::adjacent_find(cases.begin(), cases.end(),
                                    [](const TestCase& a, const TestCase& b) { return a.name == b.name; });
    if (twice == cases.end()) return {};
    return "case '" + std::string(twice->name) + "' is registered twice: at " + position(*twice) + " and at " +
           position(*std::next(twice));
}

}  // namespace runner
