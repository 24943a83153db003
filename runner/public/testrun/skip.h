// Ending a case at run time as skipped, when it finds that it cannot run
// here (no GPU, no network, a tool missing):
//
//     TESTRUN_CASE(renders_on_the_gpu) {
//         if (!gpu_available()) runner::skip("no GPU on this machine");
//         ...
//     }
//
// The case is reported as an ignored one with that reason: "ignored, REASON"
// in the pretty report, "i" in the terse one, "event": "ignored" with the
// reason as "message" in JSON, a skipped element in JUnit report files, a
// skipped test under CTest, and it counts as ignored in the summary. What
// the case printed before is dropped, as an ignored case has no output.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// What runner::skip throws. Not derived from std::exception, so a body that
// catches std::exception does not swallow it; a `catch (...)` that does not
// rethrow does.
struct SkipCase {
    std::string reason;
};

#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
// Ends the calling case as skipped with `reason`. Call it on the case's own
// thread (in its body, its fixture's set-up or a shared resource's
// creation). An empty reason reads as the case's ignore reason, if any.
[[noreturn]] void skip(std::string_view reason);
#else
// Built without exceptions, nothing could end the case from here and still
// run the destructors on the way out (a scratch directory would stay for
// ever): refused when compiling, as the checks of what is thrown are.
template <class Reason>
void skip(const Reason&) {
    static_assert(sizeof(Reason) == 0,
                  "runner::skip needs exceptions, and this file is compiled without them (-fno-exceptions)");
}
#endif

}  // namespace runner
