#include "testrun/generated_cases.h"

#include "runner/case_name.h"

namespace runner {

void GeneratedCases::generate(const TestCase& prototype, const std::vector<std::string>& parts,
                              const std::function<CaseBody(std::size_t)>& body_of, bool may_be_empty) {
    if (parts.empty()) {
        if (may_be_empty) return;
        prototype_ = prototype;
        link_.emplace(CaseRegistration::MadeNone{&prototype_});
        return;
    }
    // The names go into one buffer that is never resized once the
    // descriptors view it: one allocation for thousands of rows.
    std::vector<std::size_t> ends;
    ends.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        names_ += generated_case_name(prototype.name, case_name_part(parts[i]), i);
        ends.push_back(names_.size());
    }
    cases_.reserve(parts.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        TestCase desc = prototype;
        desc.name = std::string_view(names_).substr(begin, ends[i] - begin);
        desc.body = body_of(i);
        cases_.push_back(desc);
        begin = ends[i];
    }
    link_.emplace(std::span<const TestCase>(cases_));
}

}  // namespace runner
