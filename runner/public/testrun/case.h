// The case descriptor: what a test executable hands to the runner per case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "testrun/source_location.h"

namespace runner {

enum class CaseKind { unit, integration, doc_example, unclassified };

// Whether a case passes only by failing, optionally with a text that the
// failure message must contain.
struct ExpectedFailure {
    enum class Kind { no, yes, yes_with_text };
    Kind kind = Kind::no;
    std::string_view text = {};

    static constexpr ExpectedFailure none() { return {}; }
    static constexpr ExpectedFailure any() { return {Kind::yes, {}}; }
    static constexpr ExpectedFailure containing(std::string_view t) { return {Kind::yes_with_text, t}; }
};

// How a case is to end its own process, and what its output must then
// hold (runner::expect_exit, expect_signal, expect_exception_code). Such a
// case always runs in a process of its own.
struct ExpectedDeath {
    enum class Kind { none, exit_status, signal, exception_code };
    Kind kind = Kind::none;
    // The exit status, the signal's number or the exception code.
    std::uint32_t code = 0;
    // A text that the process's output (standard output and error) must
    // contain; empty: any output.
    std::string_view output = {};

    constexpr bool expected() const { return kind != Kind::none; }
};

class Bench;  // the benchmark driver (testrun/bench.h)

// Runs a benchmark body once, with a driver that calls its work once: how a
// benchmark runs as a plain case (runner/bench.cpp).
void run_benchmark_once(void (*body)(Bench&));

// A case body: a function without arguments that either returns normally
// (or returns no text) to pass, or fails by returning a text or by throwing.
// A generated case (a table row) binds one function to data of its own. A
// benchmark's body takes the benchmark driver.
class CaseBody {
public:
    using Plain = void (*)();
    using Fallible = std::optional<std::string> (*)();
    using Bound = void (*)(const void* data);
    using Benchmark = void (*)(Bench& driver);

    constexpr CaseBody(Plain f) : plain_(f) {}
    constexpr CaseBody(Fallible f) : fallible_(f) {}
    // `data` must live as long as the descriptor is used.
    constexpr CaseBody(Bound f, const void* data) : bound_(f), data_(data) {}
    constexpr CaseBody(Benchmark f) : benchmark_(f) {}

    // Runs the body; a returned text is the failure message. A benchmark
    // runs once, as a plain case.
    std::optional<std::string> operator()() const {
        if (plain_) {
            plain_();
            return std::nullopt;
        }
        if (bound_) {
            bound_(data_);
            return std::nullopt;
        }
        if (benchmark_) {
            run_benchmark_once(benchmark_);
            return std::nullopt;
        }
        return fallible_();
    }

    constexpr bool is_benchmark() const { return benchmark_ != nullptr; }
    // Whether there is a function to call: a descriptor written by hand may
    // leave it out, and the table is refused then.
    constexpr bool has_function() const {
        return plain_ != nullptr || fallible_ != nullptr || bound_ != nullptr || benchmark_ != nullptr;
    }
    // A benchmark's body, run with `driver`.
    void operator()(Bench& driver) const { benchmark_(driver); }

private:
    Plain plain_ = nullptr;
    Fallible fallible_ = nullptr;
    Bound bound_ = nullptr;
    const void* data_ = nullptr;
    Benchmark benchmark_ = nullptr;
};

// Where a case's name stands in its source file (1-based; end_col is one past
// the last character).
struct SourceSpan {
    std::string_view file;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
};

// Where a registration macro is written, carried in a type: the macro's
// name, an object-like macro, declares a constant of this type, so that the
// position is that of the name on every compiler (clang places a position
// taken inside a function-like macro's expansion at its closing
// parenthesis); the function-like macro after it names the constant and
// reads the position back with the file.
// Line and column in one number, so that the macro's expansion holds no
// comma that another macro's arguments would split at.
template <std::uint64_t LineAndColumn>
struct WrittenAt {
    static constexpr SourceLocation in(const char* file) {
        return SourceLocation::at(file, static_cast<std::uint_least32_t>(LineAndColumn >> 32),
                                  static_cast<std::uint_least32_t>(LineAndColumn & 0xFFFFFFFFu));
    }
};
constexpr std::uint64_t line_and_column(SourceLocation where) {
    return std::uint64_t{where.line()} << 32 | where.column();
}
// The declaration that opens a registration macro; the macro after it
// gives the constant's name and `{}`.
#define RUNNER_WRITTEN_AT_ \
    [[maybe_unused]] static constexpr ::runner::WrittenAt<::runner::line_and_column(RUNNER_HERE_)>

// The span of `name` when it stands `offset` columns after `where`, on the same
// line (for a macro that is followed by the name).
consteval SourceSpan span_after(SourceLocation where, std::size_t offset, std::string_view name) {
    std::size_t col = where.column() + offset;
    return {where.file_name(), where.line(), col, where.line(), col + name.size()};
}

struct TestCase;

// The tags of a case.
constexpr std::span<const std::string_view> tags_of(const TestCase& desc);

struct TestCase {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message = std::nullopt;
    std::string_view source_path = {};
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ExpectedFailure expected_failure = ExpectedFailure::none();
    bool expect_build_failure = false;
    bool build_only = false;
    CaseKind kind = CaseKind::unclassified;
    CaseBody body = static_cast<CaseBody::Plain>(nullptr);
    // The case fails when it runs longer (0: the run's limit, if any); at
    // most max_time_limit_seconds.
    std::size_t time_limit_seconds = 0;
    // Words that filters select by (TESTRUN_FILTER's tag:): `tag_count`
    // of them at `tags`, static data of the tags attribute.
    const std::string_view* tags = nullptr;
    std::size_t tag_count = 0;
    // Runs with no other case in flight (runner/start_rule.h).
    bool serial = false;
    // Never runs while another case of the same group does; empty: none.
    std::string_view exclusive_group = {};
    // Set: the case passes only by ending its process so, and runs in a
    // process of its own (runner/death.h).
    ExpectedDeath expected_death = {};
};

// Whether the case is a benchmark (TESTRUN_BENCH), which `--bench` measures.
constexpr bool is_benchmark(const TestCase& desc) { return desc.body.is_benchmark(); }

// The longest time limit a case or a run may have, in seconds (about 31
// years): deadlines computed from it never overflow the clocks.
inline constexpr std::size_t max_time_limit_seconds = 1'000'000'000;

constexpr std::span<const std::string_view> tags_of(const TestCase& desc) { return {desc.tags, desc.tag_count}; }

}  // namespace runner
