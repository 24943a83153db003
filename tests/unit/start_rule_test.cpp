// Which case starts next when cases carry groups: serial cases run alone,
// cases of one exclusive group one at a time, and the others fill the
// places that a waiting case leaves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runner/start_rule.h"

namespace {

using runner::StartRule;
using runner::TestCase;

TestCase plain(const char* name) { return TestCase{.name = name}; }
TestCase serial(const char* name) { return TestCase{.name = name, .serial = true}; }
TestCase exclusive(const char* name, const char* group) { return TestCase{.name = name, .exclusive_group = group}; }

// One step of a scenario: claim (expecting a case, or none), or the end of a
// case that runs.
struct Step {
    enum class Op { claim, release };
    Op op;
    std::optional<std::size_t> index;
};
Step claims(std::size_t index) { return {Step::Op::claim, index}; }
Step claims_none() { return {Step::Op::claim, std::nullopt}; }
Step ends(std::size_t index) { return {Step::Op::release, index}; }

TEST(StartRule, Scenarios) {
    struct {
        const char* why;
        std::vector<TestCase> cases;
        std::vector<bool> skipped;  // empty: none
        std::vector<Step> steps;
    } scenarios[] = {
        {"without groups, cases start in order",
         {plain("a"), plain("b"), plain("c")},
         {},
         {claims(0), claims(1), claims(2), claims_none()}},
        {"a case waiting for its group lets the next start",
         {exclusive("a", "port"), exclusive("b", "port"), plain("c")},
         {},
         {claims(0), claims(2), claims_none(), ends(2), claims_none(), ends(0), claims(1), claims_none()}},
        {"groups of different names do not wait for each other",
         {exclusive("a", "x"), exclusive("b", "y"), exclusive("c", "x")},
         {},
         {claims(0), claims(1), claims_none(), ends(1), claims_none(), ends(0), claims(2)}},
        {"a serial case waits for the cases in flight, and nothing passes it",
         {plain("a"), serial("s"), plain("b")},
         {},
         {claims(0), claims_none(), ends(0), claims(1), claims_none(), ends(1), claims(2)}},
        {"a serial case first starts at once, alone",
         {serial("s"), plain("a")},
         {},
         {claims(0), claims_none(), ends(0), claims(1)}},
        {"the cases before a serial case that wait for their group start before it",
         {exclusive("a", "port"), exclusive("b", "port"), serial("s"), plain("c")},
         {},
         {claims(0), claims_none(), ends(0), claims(1), claims_none(), ends(1), claims(2), claims_none(), ends(2),
          claims(3)}},
        {"two serial cases one after the other",
         {serial("s"), serial("t")},
         {},
         {claims(0), claims_none(), ends(0), claims(1), claims_none()}},
        {"a case that runs no body has no group",
         {plain("a"), serial("s"), exclusive("b", "port"), exclusive("c", "port")},
         {false, true, false, true},
         {claims(0), claims(1), claims(2), claims(3), claims_none()}},
        {"a serial case that is also exclusive holds both",
         {TestCase{.name = "s", .serial = true, .exclusive_group = "port"}, exclusive("b", "port"), plain("c")},
         {},
         {claims(0), claims_none(), ends(0), claims(1), claims(2)}},
    };
    for (auto& scenario : scenarios) {
        std::vector<bool> skipped = scenario.skipped;
        if (skipped.empty()) skipped.assign(scenario.cases.size(), false);
        StartRule rule(scenario.cases, skipped);
        std::size_t running = 0;
        std::size_t step_number = 0;
        for (const Step& step : scenario.steps) {
            ++step_number;
            if (step.op == Step::Op::release) {
                rule.release(*step.index);
                --running;
                continue;
            }
            std::optional<std::size_t> claimed = rule.claim(running);
            EXPECT_EQ(claimed, step.index) << scenario.why << ", step " << step_number;
            if (claimed) {
                // A case that runs no body ends at once, as the scheduler has it.
                if (skipped[*claimed]) rule.release(*claimed);
                else ++running;
            }
        }
    }
}

}  // namespace
