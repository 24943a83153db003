// What table rows and type lists have in common: one registration that
// makes many ordinary descriptors, each with a name of its own, so that
// selection, listing, discovery, sharding and the reports treat them as any
// other case.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/case.h"
#include "runner/registry.h"

namespace runner {

// Holds the generated descriptors and their names for the life of the
// process (a static object of a macro) and keeps them registered.
class GeneratedCases {
public:
    GeneratedCases(const GeneratedCases&) = delete;
    GeneratedCases& operator=(const GeneratedCases&) = delete;

    // The descriptors, in the order of the rows or types.
    const std::vector<TestCase>& cases() const { return cases_; }

protected:
    GeneratedCases() = default;
    ~GeneratedCases() = default;

    // Makes one case per entry of `parts` from `prototype` (its position,
    // kind and attributes): named "BASE/PART" by generated_case_name, with
    // BASE the prototype's name and PART made safe by case_name_part, and
    // with the body `body_of(index)`. Then registers them all. Once only.
    void generate(const TestCase& prototype, const std::vector<std::string>& parts,
                  const std::function<CaseBody(std::size_t)>& body_of);

private:
    std::string names_;  // every name, back to back; the descriptors view it
    std::vector<TestCase> cases_;
    std::optional<CaseRegistration> link_;
};

}  // namespace runner
