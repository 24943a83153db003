/*
 * Appends pieces of uneven sizes to one CaptureBuffer and reads them back twice, first by
 * visiting, then by taking, which empties it.
 */
#include <gtest/gtest.h>

#include "runner/capture_buffer.h"

namespace {

// Writes of every size land in order across the chunk boundaries.
TEST(CaptureBuffer, KeepsBytesInOrderAcrossChunks) {
    runner::CaptureBuffer buffer;
    EXPECT_TRUE(buffer.empty());
    std::string expected;
    for (std::size_t size : {1u, 4095u, 1u, 70000u, 3u, 2'000'000u, 0u, 17u}) {
        // The letter depends on the bytes so far, so swapped pieces show: offsets 0, 1 and 4096
        // give a, b and o.
        std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        buffer.append(piece);
        expected += piece;
    }
    EXPECT_EQ(buffer.size(), expected.size());
    std::string pieces;
    buffer.for_each_piece([&](std::string_view piece) { pieces += piece; });
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(buffer.take(), expected);
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
