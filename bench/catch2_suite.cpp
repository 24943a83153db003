// The generated suite on Catch2, for reference: CASE_COUNT tests, each
// burning BURN_US microseconds of its thread's processor time.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include <cstdio>
#include <deque>
#include <string>

#include "bench/burn.h"

namespace {

void generated() { bench::burn_cpu_us(bench::setting("BURN_US", 0)); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = bench::setting("CASE_COUNT", 200);
    std::deque<std::string> names;  // the registry keeps references
    std::deque<Catch::AutoReg> registrations;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%06zu", i);
        names.emplace_back(name);
        registrations.emplace_back(Catch::makeTestInvoker(&generated), Catch::SourceLineInfo(__FILE__, i + 1),
                                   Catch::StringRef(), Catch::NameAndTags(Catch::StringRef(names.back())));
    }
    return Catch::Session().run(argc, argv);
}
