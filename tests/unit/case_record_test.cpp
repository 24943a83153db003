// The record a child of the isolation mode hands back: every field survives
// the trip, and a record cut short reads as no record at all.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "runner/case_record.h"

namespace {

using runner::CompletedCase;
using runner::FailureDetail;
using runner::Outcome;

const runner::TestCase desc{.name = "a_case"};

CompletedCase with_every_field() {
    CompletedCase record{&desc, {Outcome::Kind::fail_with_message, "message\nwith: colons 12:3"}, runner::Seconds(1.5), {}};
    record.duration = runner::Seconds(0.25);
    record.failure = FailureDetail{"check failure", "headline\nmore", std::string("block\0with nul", 14), true,
                                   {"second block\n", std::string("third\0", 6)}};
    // Figures with digits that a rounding form would lose.
    record.bench = runner::BenchFigures{1234.0625, 0.1 + 0.2, 38818.783203125, 116043, 25, 2.718281828459045};
    return record;
}

// A measurement of nothing: zero samples and iterations are figures too.
CompletedCase with_zero_figures() {
    CompletedCase record{&desc, {Outcome::Kind::bench, "median 0 ns/iter"}, std::nullopt, {}};
    record.bench = runner::BenchFigures{};
    return record;
}

// Figures that have no plain decimal form: a measurement can divide by zero.
CompletedCase with_figures_beyond_decimals() {
    using limits = std::numeric_limits<double>;
    CompletedCase record{&desc, {Outcome::Kind::bench, "median nan ns/iter"}, std::nullopt, {}};
    record.bench = runner::BenchFigures{limits::quiet_NaN(), -0.0, limits::infinity(), 1, 1, limits::denorm_min()};
    return record;
}

// The same double, NaN and the sign of zero included.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(CaseRecord, EveryFieldSurvives) {
    for (const CompletedCase& written : {with_every_field(), with_zero_figures(), with_figures_beyond_decimals(),
                                         CompletedCase{&desc, {}, std::nullopt, {}}}) {
        auto read = runner::decode_record(runner::encode_record(written), desc);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->desc, &desc);
        EXPECT_EQ(read->outcome.kind, written.outcome.kind);
        EXPECT_EQ(read->outcome.message, written.outcome.message);
        EXPECT_EQ(read->elapsed.has_value(), written.elapsed.has_value());
        if (written.elapsed) {
            EXPECT_DOUBLE_EQ(read->elapsed->count(), written.elapsed->count());
        }
        EXPECT_DOUBLE_EQ(read->duration.count(), written.duration.count());
        ASSERT_EQ(read->failure.has_value(), written.failure.has_value());
        if (written.failure) {
            EXPECT_EQ(read->failure->type, written.failure->type);
            EXPECT_EQ(read->failure->message, written.failure->message);
            EXPECT_EQ(read->failure->block, written.failure->block);
            EXPECT_EQ(read->failure->block_in_output, written.failure->block_in_output);
            EXPECT_EQ(read->failure->later_blocks, written.failure->later_blocks);
        }
        ASSERT_EQ(read->bench.has_value(), written.bench.has_value());
        if (written.bench) {
            EXPECT_EQ(bits(read->bench->median_ns), bits(written.bench->median_ns));
            EXPECT_EQ(bits(read->bench->deviation_ns), bits(written.bench->deviation_ns));
            EXPECT_EQ(bits(read->bench->mib_per_second), bits(written.bench->mib_per_second));
            EXPECT_EQ(read->bench->iterations, written.bench->iterations);
            EXPECT_EQ(read->bench->samples, written.bench->samples);
            EXPECT_EQ(bits(read->bench->total_seconds), bits(written.bench->total_seconds));
        }
    }
}

// A child that ended while writing leaves a record cut short: never half a
// verdict. Every prefix is tried, since the parent may read the pipe at any
// point of the record.
TEST(CaseRecord, CutShortOrLongerIsNoRecord) {
    const std::string whole = runner::encode_record(with_every_field());
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(runner::decode_record(std::string_view(whole).substr(0, length), desc).has_value()) << length;
    EXPECT_FALSE(runner::decode_record(whole + "1:x", desc).has_value()) << "trailing bytes";
}

// The failures a case hands on before its record come back in order, each
// with its type, message (an exception that is no text by its type) and
// block; one cut short ends what is read, and the record after them is read
// as the record alone is.
TEST(CaseRecord, EarlyFailuresComeBeforeTheRecord) {
    const std::string first = runner::encode_early_failure({true, "went on: 1 != 2", "check failure", "block\n1:x"});
    const std::string second = runner::encode_early_failure({false, "Oops", "Oops", "block 2"});
    const std::string record = runner::encode_record(with_every_field());

    runner::ChildReport report = runner::read_child_report(first + second + record, desc);
    ASSERT_EQ(report.early_failures.size(), 2u);
    EXPECT_EQ(report.early_failures[0].type, "check failure");
    EXPECT_EQ(report.early_failures[0].message, "went on: 1 != 2");
    EXPECT_EQ(report.early_failures[0].block, "block\n1:x");
    EXPECT_EQ(report.early_failures[1].message, "exception of type `Oops`");
    EXPECT_EQ(report.early_failures[1].block, "block 2");
    ASSERT_TRUE(report.record.has_value());
    EXPECT_EQ(report.record->outcome.message, with_every_field().outcome.message);

    // The process ended before its record, or while it wrote the second.
    for (std::size_t length = first.size(); length < first.size() + second.size(); ++length) {
        report = runner::read_child_report((first + second).substr(0, length), desc);
        EXPECT_EQ(report.early_failures.size(), 1u) << length;
        EXPECT_FALSE(report.record.has_value()) << length;
    }
    // Nothing handed on early: the record alone.
    report = runner::read_child_report(record, desc);
    EXPECT_TRUE(report.early_failures.empty());
    EXPECT_TRUE(report.record.has_value());
}

}  // namespace
