// A generated suite of N passing cases (N from CASE_COUNT, default 200); the
// case at FAIL_AT, if set, fails. For the terse report's line breaks and for
// the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/main.h"

namespace {

void passes() {}
void fails() { CHECK(false); }

std::size_t setting(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = setting("CASE_COUNT", 200);
    const std::size_t fail_at = setting("FAIL_AT", count);
    std::deque<std::string> names;  // stable addresses for the views below
    std::vector<runner::TestCase> cases;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%06zu", i);
        names.emplace_back(name);
        cases.push_back(runner::TestCase{.name = names.back(), .kind = runner::CaseKind::unit,
                                         .body = i == fail_at ? fails : passes});
    }
    return runner::test_main(argc, argv, cases);
}
