// What table rows and type lists have in common: one registration that
// makes many ordinary descriptors, each with a name of its own, so that
// selection, listing, discovery, sharding and the reports treat them as any
// other case.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "testrun/case.h"
#include "testrun/registry.h"

namespace runner {

namespace refused {
// Not constexpr: a registration evaluated while compiling (TESTRUN_CASE)
// that takes runner::allow_empty() stops the compilation with this name.
inline void allow_empty_is_for_tables_and_type_lists() {}
}  // namespace refused

// A table or type list that may make no case on purpose (rows read at
// start-up that can be none): without it, a registration that makes no case
// refuses the run at start-up. It changes no descriptor.
struct AllowEmptyAttribute {
    constexpr void apply(TestCase&) const {
        if (std::is_constant_evaluated()) refused::allow_empty_is_for_tables_and_type_lists();
    }
};
constexpr AllowEmptyAttribute allow_empty() { return {}; }

// Whether `Attributes` hold runner::allow_empty().
template <class... Attributes>
inline constexpr bool allows_empty = (std::is_same_v<Attributes, AllowEmptyAttribute> || ...);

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
    // No parts at all registers the prototype as a registration that made
    // no case, unless `may_be_empty`.
    void generate(const TestCase& prototype, const std::vector<std::string>& parts,
                  const std::function<CaseBody(std::size_t)>& body_of, bool may_be_empty);

private:
    std::string names_;  // every name, back to back; the descriptors view it
    std::vector<TestCase> cases_;
    TestCase prototype_;  // names the registration when it made no case
    std::optional<CaseRegistration> link_;
};

}  // namespace runner
