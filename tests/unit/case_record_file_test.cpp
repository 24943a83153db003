// The record a child of the isolation mode hands back: every field survives
// the file, and a file cut short reads as no record at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner/case_record_file.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using runner::CompletedCase;
using runner::FailureDetail;
using runner::Outcome;

// Records point at this object instead of holding a copy, so it has to outlive every record made
// from it.
const runner::TestCase desc{.name = "a_case"};

CompletedCase with_every_field() {
    // The newline, colons and digits in the message would mislead a reader that looked for
    // separators inside a value. The elapsed time of 1.5 differs from the duration of 0.25 below,
    // so swapping the two would show.
    CompletedCase record{&desc, {Outcome::Kind::fail_with_message, "message\nwith: colons 12:3"}, runner::Seconds(1.5), {}};
    record.duration = runner::Seconds(0.25);
    // The explicit lengths, 14 and 6, count the nul bytes; without them the strings would end at
    // the first nul and the test would not cover it.
    record.failure = FailureDetail{"check failure", "headline\nmore", std::string("block\0with nul", 14), true,
                                   {"second block\n", std::string("third\0", 6)}};
    return record;
}

TEST(CaseRecordFile, EveryFieldSurvives) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path file = dir.path() / "record";
    // The second record leaves its optional fields unset. It goes to the same path as the first,
    // so writing must replace the old content: leftover bytes would make the reader refuse the
    // file.
    for (const CompletedCase& written : {with_every_field(), CompletedCase{&desc, {}, std::nullopt, {}}}) {
        ASSERT_EQ(runner::write_record_file(file, written), 0);
        auto read = runner::read_record_file(file, desc);
        ASSERT_TRUE(read.has_value());
        // The reader is given the case's description, and the record must point at that very
        // object, so addresses are compared.
        EXPECT_EQ(read->desc, &desc);
        EXPECT_EQ(read->outcome.kind, written.outcome.kind);
        EXPECT_EQ(read->outcome.message, written.outcome.message);
        EXPECT_EQ(read->elapsed.has_value(), written.elapsed.has_value());
        if (written.elapsed) {
            EXPECT_DOUBLE_EQ(read->elapsed->count(), written.elapsed->count());
        }
        EXPECT_DOUBLE_EQ(read->duration.count(), written.duration.count());
        // Stops the test on a mismatch, because the lines below read through both failures.
        ASSERT_EQ(read->failure.has_value(), written.failure.has_value());
        if (written.failure) {
            EXPECT_EQ(read->failure->type, written.failure->type);
            EXPECT_EQ(read->failure->message, written.failure->message);
            EXPECT_EQ(read->failure->block, written.failure->block);
            EXPECT_EQ(read->failure->block_in_output, written.failure->block_in_output);
            EXPECT_EQ(read->failure->later_blocks, written.failure->later_blocks);
        }
    }
}

// A child that ended while writing leaves a record cut short: never half a verdict.
TEST(CaseRecordFile, CutShortOrMissingIsNoRecord) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path file = dir.path() / "record";
    EXPECT_FALSE(runner::read_record_file(file, desc).has_value());
    ASSERT_EQ(runner::write_record_file(file, with_every_field()), 0);
    std::string whole;
    {
        // Binary mode keeps the bytes as they are on disk, and the block closes the file before it
        // is written again.
        std::ifstream in(file, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An empty file, a few bytes, half, and all but the last byte; the last catches a reader that
    // accepts a final field one byte short.
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before it is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        EXPECT_FALSE(runner::read_record_file(file, desc).has_value()) << length;
    }
    // A whole record with three bytes after it is refused too, so the reader has to check that it
    // reached the end.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole << "1:x";
    EXPECT_FALSE(runner::read_record_file(file, desc).has_value()) << "trailing bytes";
}

}  // namespace
