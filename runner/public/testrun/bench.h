// Benchmarks: cases whose body takes the benchmark driver and hands it the
// work to measure.
//
//     TESTRUN_BENCH(parses_a_manifest)(runner::Bench& b) {
//         const std::string text = sample_manifest();
//         b.bytes_per_iteration(text.size());
//         b.iter([&] { return parse(text); });  // the result is kept (runner::keep)
//     }
//
// With `--bench` the benchmarks run one at a time after the tests, and the
// driver measures: it warms the work up, chooses how many iterations one
// sample takes so that a sample lasts long enough to be timed well, times
// several samples and reports their median per iteration, their spread and
// the throughput. Without `--bench` a benchmark is a plain case: its work
// runs once, and its checks pass or fail it as any case's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "testrun/bench_figures.h"
#include "testrun/registry.h"

namespace runner {

namespace detail {
// Outside the compilers that take inline assembly, the address goes where
// the optimiser cannot follow it: to a function in another file.
void keep_address(const void* address) noexcept;

// Memory counts as read and written here: what one iteration stored cannot
// be merged with the next one's.
inline void memory_barrier() noexcept {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : : "memory");
#else
    keep_address(nullptr);
#endif
}
}  // namespace detail

// Keeps the optimiser from removing work whose result nothing reads:
// `value` counts as read here, and, as a variable, as changed, so that
// a computation from it is not hoisted out of the measured loop either.
template <class T>
inline void keep(T& value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (std::is_scalar_v<T>) {
        // A register first where clang reads the alternatives; GCC takes
        // memory first, since with a register first it refuses a value it
        // folded to a constant ("impossible constraint in 'asm'").
#if defined(__clang__)
        asm volatile("" : "+r,m"(value) : : "memory");
#else
        asm volatile("" : "+m,r"(value) : : "memory");
#endif
    } else
        asm volatile("" : : "r"(std::addressof(value)) : "memory");
#else
    detail::keep_address(std::addressof(value));
#endif
}

template <class T>
inline void keep(const T& value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : "r"(std::addressof(value)) : "memory");
#else
    detail::keep_address(std::addressof(value));
#endif
}

// How the driver measures; the defaults suit work from a nanosecond to a
// second per iteration. Tests of the driver use shorter ones.
struct BenchPlan {
    // The work runs at least this long before the samples, so that caches,
    // branch predictors and the clock frequency have settled.
    std::chrono::nanoseconds warm_up{std::chrono::milliseconds(100)};
    // One sample runs at least this long: far above the clock's resolution
    // and the cost of reading it.
    std::chrono::nanoseconds sample{std::chrono::milliseconds(10)};
    std::size_t samples = 25;
    // Work slower than this per sample gets fewer samples, but at least
    // `min_samples`.
    std::chrono::nanoseconds budget{std::chrono::seconds(3)};
    std::size_t min_samples = 5;
};

// The benchmark driver a benchmark's body is given. It belongs to the one
// case it was made for.
class Bench {
public:
    // `measure`: the run measures benchmarks (--bench); otherwise the work
    // runs once.
    explicit Bench(bool measure, BenchPlan plan = {}) : measure_(measure), plan_(plan) {}

    // Runs `work` (callable without arguments) and, when measuring, times
    // it: the figures of the case. What it returns is kept from the
    // optimiser (runner::keep); after work that returns nothing, memory
    // counts as read, so what it stored stays. Call it once per benchmark;
    // what is done outside it is not measured.
    template <class Work>
    void iter(Work&& work);

    // Each iteration handles this many bytes: the report gives the
    // throughput in MiB/s.
    void bytes_per_iteration(std::uint64_t bytes) noexcept { bytes_ = bytes; }

    // For the runner, once the body returned: the figures (when measured),
    // and what the body did wrong, if anything (no call of `iter`, or more
    // than one).
    const std::optional<BenchFigures>& figures() const noexcept { return figures_; }
    std::optional<std::string> problem() const;

private:
    // Runs the work `iterations` times; returns how long it took, in
    // nanoseconds.
    using Batch = std::uint64_t (*)(void* work, std::uint64_t iterations);

    template <class Work>
    static void call(Work& work) {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            detail::memory_barrier();
        } else {
            auto&& result = work();
            keep(result);
        }
    }

    static std::uint64_t now_ns() noexcept {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }

    // Whether this call of `iter` is the first; a later one is noted.
    bool first_iter();
    // Measures the work; a failure of the case in a batch ends it there,
    // without figures.
    void measure(Batch batch, void* work);

    const bool measure_;
    const BenchPlan plan_;
    std::uint64_t bytes_ = 0;
    unsigned iter_calls_ = 0;
    std::optional<BenchFigures> figures_;
};

template <class Work>
void Bench::iter(Work&& work) {
    if (!first_iter()) return;
    if (!measure_) {
        call(work);
        return;
    }
    using Stored = std::remove_reference_t<Work>;
    // One call through a pointer per sample; the loop itself is compiled
    // here, with the work inline in it.
    Batch batch = [](void* raw, std::uint64_t iterations) -> std::uint64_t {
        Stored& w = *static_cast<Stored*>(raw);
        const std::uint64_t start = now_ns();
        for (std::uint64_t i = 0; i < iterations; ++i) call(w);
        return now_ns() - start;
    };
    measure(batch, const_cast<void*>(static_cast<const void*>(std::addressof(work))));
}

namespace detail {
// Attributes that make no sense on something measured: it cannot pass by
// failing, nor by ending its process.
template <class A>
inline constexpr bool fits_a_benchmark =
    !std::is_same_v<A, ExpectFailureAttribute> && !std::is_same_v<A, ExpectDeathAttribute>;
}  // namespace detail

// The descriptor of the benchmark `name`, as registered_case makes a case's.
template <CaseAttribute... Attributes>
constexpr TestCase registered_bench(std::string_view name, CaseBody::Benchmark body, SourceLocation where,
                                    std::size_t name_offset, const Attributes&... attributes) {
    static_assert((detail::fits_a_benchmark<Attributes> && ...),
                  "a benchmark cannot expect a failure or the end of its process");
    TestCase desc = registered_case(name, nullptr, where, name_offset, attributes...);
    desc.body = body;
    return desc;
}

}  // namespace runner

// Defines and registers the benchmark `name`; its parameter list and body
// follow: TESTRUN_BENCH(name, attributes...)(runner::Bench& b) { ... }.
// The attributes of TESTRUN_CASE apply, but for expected failures and
// deaths. A benchmark's name is a case name: no case may have it too.
#define TESTRUN_BENCH RUNNER_WRITTEN_AT_ RUNNER_TESTRUN_BENCH_
#define RUNNER_TESTRUN_BENCH_(name, ...)                                                          \
    testrun_at_##name{};                                                                          \
    static void testrun_bench_##name(::runner::Bench&);                                           \
    static constexpr ::runner::TestCase testrun_desc_##name = ::runner::registered_bench(         \
        #name, testrun_bench_##name, testrun_at_##name.in(__FILE__),                              \
        sizeof("TESTRUN_BENCH(") - 1 __VA_OPT__(, ) __VA_ARGS__);                                 \
    [[maybe_unused]] static const ::runner::CaseRegistration testrun_link_##name{testrun_desc_##name}; \
    static void testrun_bench_##name
