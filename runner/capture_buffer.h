// A case's captured output while the case runs: bytes appended in order to
// a list of chunks, so that growing never copies what was written and a
// large output costs little more memory than its size.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

class CaptureBuffer {
public:
    // Inline for the common case of a write that fits: capture must keep up
    // with a case that prints line by line.
    void append(std::string_view bytes) {
        if (!chunks_.empty()) {
            Chunk& chunk = chunks_.back();
            if (bytes.size() <= chunk.capacity - chunk.used) {
                std::memcpy(chunk.data.get() + chunk.used, bytes.data(), bytes.size());
                chunk.used += bytes.size();
                size_ += bytes.size();
                return;
            }
        }
        append_slow(bytes);
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // Calls `piece(std::string_view)` for each chunk in order.
    template <class F>
    void for_each_piece(F&& piece) const {
        for (const Chunk& chunk : chunks_) piece(std::string_view(chunk.data.get(), chunk.used));
    }

    // Moves the bytes into one string, freeing each chunk once copied.
    std::string take();

private:
    void append_slow(std::string_view bytes);

    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity;
        std::size_t used;
    };
    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
};

}  // namespace runner
