/*
 * Grows the buffer when a write does not fit the last chunk and finally joins the chunks into one
 * string, with size_ kept equal to the sum of the chunks' used counts.
 */
#include "runner/capture_buffer.h"

#include <algorithm>
#include <cstring>

namespace runner {

namespace {

// Small outputs, the usual kind, take one small chunk; large ones grow to
// chunks of a mebibyte.
constexpr std::size_t first_chunk = 4 * 1024;
constexpr std::size_t largest_chunk = 1024 * 1024;

}  // namespace

void CaptureBuffer::append_slow(std::string_view bytes) {
    while (!bytes.empty()) {
        if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) {
            // Doubling from 4 KiB up to 1 MiB: a first write of 10000 bytes fills a 4096-byte
            // chunk and leaves 5904 bytes in one of 8192.
            std::size_t capacity = chunks_.empty() ? first_chunk : std::min(chunks_.back().capacity * 2, largest_chunk);
            chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
        }
        Chunk& chunk = chunks_.back();
        std::size_t n = std::min(bytes.size(), chunk.capacity - chunk.used);
        std::memcpy(chunk.data.get() + chunk.used, bytes.data(), n);
        chunk.used += n;
        size_ += n;
        bytes.remove_prefix(n);
    }
}

std::string CaptureBuffer::take() {
    std::string out;
    // One reservation for the exact total, so the appends below never reallocate.
    out.reserve(size_);
    for (Chunk& chunk : chunks_) {
        out.append(chunk.data.get(), chunk.used);
        chunk.data.reset();
    }
    chunks_.clear();
    size_ = 0;
    return out;
}

}  // namespace runner
