// Two cases where one name contains the other, registered with CTest by
// runner_discover_cases: a test that ran its case by a substring filter
// would run both, and the second case to start in a process fails. Each
// case also checks that its thread carries its name, as far as the kernel
// keeps one (15 bytes): the longer name is cut.
#include <atomic>
#include <fstream>
#include <string>
#include <string_view>

#include "runner/check.h"
#include "runner/main.h"

namespace {

std::atomic<int> cases_started{0};

void runs_alone_on_a_thread_named(std::string_view case_name) {
    CHECK_EQ(cases_started.fetch_add(1), 0, "another case of this suite started in the same process");
    std::ifstream comm("/proc/thread-self/comm");
    std::string thread_name;
    CHECK(std::getline(comm, thread_name));
    CHECK_EQ(thread_name, case_name.substr(0, 15));
}

void thread_name() { runs_alone_on_a_thread_named("thread_name"); }

void thread_name_cut_to_15_bytes() { runs_alone_on_a_thread_named("thread_name_cut_to_15_bytes"); }

constexpr runner::TestCase cases[] = {
    {.name = "thread_name", .kind = runner::CaseKind::unit, .body = thread_name},
    {.name = "thread_name_cut_to_15_bytes", .kind = runner::CaseKind::unit, .body = thread_name_cut_to_15_bytes},
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
