#include "testrun/bench.h"

#include <algorithm>
#include <vector>

#include "runner/case_context.h"
#include "runner/case_state.h"

namespace runner {

namespace {

// Whether the case has failed. A failure in the work (a check that goes
// on) ends the measurement at the end of its batch: measured on, the work
// would repeat the failure and its block for every iteration.
bool case_failed() {
    const CaseContext* context = current_case();
    return context != nullptr && context->state != nullptr && context->state->has_failures();
}

// About a quarter of an hour at a nanosecond each: work measured more often
// than this per sample takes no time.
constexpr std::uint64_t max_iterations = std::uint64_t{1} << 40;

}  // namespace

namespace detail {
void keep_address(const void* address) noexcept {
    [[maybe_unused]] static thread_local const void* volatile kept = nullptr;
    kept = address;
}
}  // namespace detail

void run_benchmark_once(void (*body)(Bench&)) {
    Bench driver(false);
    body(driver);
}

std::optional<std::string> Bench::problem() const {
    if (iter_calls_ == 0) return "the benchmark did not call Bench::iter, so it measured nothing";
    if (iter_calls_ > 1)
        return "the benchmark called Bench::iter " + std::to_string(iter_calls_) +
               " times; a benchmark measures one piece of work, in one call";
    return std::nullopt;
}

bool Bench::first_iter() { return ++iter_calls_ == 1; }

void Bench::measure(Batch batch, void* work) {
    const auto target = static_cast<std::uint64_t>(plan_.sample.count());
    // Warm-up, and the iterations of one sample: grown until a batch lasts a
    // sample's time, and run until the warm-up's time has passed.
    std::uint64_t iterations = 1;
    std::uint64_t warmed = 0;
    for (;;) {
        const std::uint64_t took = batch(work, iterations);
        if (case_failed()) return;
        warmed += took;
        // Work that the optimiser removed takes no time however often it
        // runs: measured as it is, it reads as nothing.
        if (took < target && iterations >= max_iterations) break;
        if (took < target) {
            // Aim a little past the target, so that the next batch reaches it
            // despite noise; grow at most a hundredfold at a time, since a
            // first call may be far quicker than the ones after it.
            const double wanted = took == 0 ? 100.0 : 1.2 * static_cast<double>(target) / static_cast<double>(took);
            const double factor = std::clamp(wanted, 2.0, 100.0);
            iterations = static_cast<std::uint64_t>(
                std::min(static_cast<double>(iterations) * factor, static_cast<double>(max_iterations)));
            continue;
        }
        if (warmed >= static_cast<std::uint64_t>(plan_.warm_up.count())) break;
    }
    // Slow work: as many samples as the budget holds, within the bounds.
    const std::uint64_t per_sample = std::max<std::uint64_t>(1, batch(work, iterations));
    if (case_failed()) return;
    const std::uint64_t affordable = static_cast<std::uint64_t>(plan_.budget.count()) / per_sample;
    const std::size_t samples =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(affordable, plan_.samples)),
                                std::min(plan_.min_samples, plan_.samples), plan_.samples);
    std::vector<std::uint64_t> sample_ns;
    sample_ns.reserve(samples);
    sample_ns.push_back(per_sample);
    while (sample_ns.size() < samples) {
        sample_ns.push_back(batch(work, iterations));
        if (case_failed()) return;
    }
    figures_ = figures_of(sample_ns, iterations, bytes_);
}

}  // namespace runner
