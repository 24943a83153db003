// The files that an abrupt end of the process removes (signals.h), kept
// where a signal handler can read them: in blocks that are only ever added,
// never moved nor freed, each slot published by `used` once its path is
// complete. Internal to the platform's signal code; `Path` is the path as
// the platform's removal call takes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace platform::detail {

template <class Path>
class AbruptEndList {
public:
    struct Slot {
        std::atomic<bool> used{false};
        Path path;
    };

    // Makes sure that `count` slots are free, adding a block when fewer are.
    // Not in a signal handler.
    void reserve(std::size_t count) {
        std::lock_guard lock(growing_);
        std::size_t free = 0;
        for_each([&](Slot& slot, int) {
            if (!slot.used.load()) ++free;
            return false;
        });
        if (free >= count) return;
        auto* block = new Block(count - free);  // never freed: a handler may be reading it
        std::atomic<Block*>* tail = &first_;
        while (Block* next = tail->load()) tail = &next->next;
        tail->store(block);
    }

    // Calls `visit(slot, index)` on every slot in order until it returns
    // true; whether one did. Indices stay as they are for good.
    // Async-signal-safe when `visit` is.
    template <class Visit>
    bool for_each(Visit visit) noexcept {
        int index = 0;
        for (Block* block = first_.load(); block; block = block->next.load())
            for (std::size_t i = 0; i < block->count; ++i)
                if (visit(block->slots[i], index++)) return true;
        return false;
    }

private:
    struct Block {
        explicit Block(std::size_t n) : count(n), slots(std::make_unique<Slot[]>(n)) {}
        const std::size_t count;
        const std::unique_ptr<Slot[]> slots;
        std::atomic<Block*> next{nullptr};
    };

    std::atomic<Block*> first_{nullptr};
    std::mutex growing_;
};

}  // namespace platform::detail
