/*
 * Picks the next case to start by scanning for the first unstarted one whose serial or group claim
 * can be met, and records that claim until release. An index that was claimed must be released
 * once its case has ended, or a serial case blocks all later claims and a group stays busy.
 * Nothing here locks, so callers must serialise the calls.
 */
#include "runner/start_rule.h"

#include <algorithm>

namespace runner {

StartRule::StartRule(const std::vector<TestCase>& cases, std::vector<bool> skipped)
    : cases_(cases), skipped_(std::move(skipped)), started_(cases.size(), false) {}

bool StartRule::holds_group(std::size_t index) const {
    const TestCase& desc = cases_[index];
    return !skipped_[index] && (desc.serial || !desc.exclusive_group.empty());
}

std::optional<std::size_t> StartRule::claim(std::size_t running) {
    while (next_ < cases_.size() && started_[next_]) ++next_;
    if (serial_running_) return std::nullopt;
    // The scan passes only cases that wait for an exclusive group, so it is
    // short unless many cases of one group wait at once.
    for (std::size_t index = next_; index < cases_.size(); ++index) {
        if (started_[index]) continue;
        const TestCase& desc = cases_[index];
        if (holds_group(index)) {
            if (desc.serial && running > 0) return std::nullopt;
            const bool group_busy = !desc.exclusive_group.empty() &&
                                    std::find(held_.begin(), held_.end(), desc.exclusive_group) != held_.end();
            // With cases 0 and 1 in one group and case 2 in none, claim gives 0, then 2, and 1
            // once 0 is released.
            if (group_busy) continue;
            if (desc.serial) serial_running_ = true;
            if (!desc.exclusive_group.empty()) held_.push_back(desc.exclusive_group);
        }
        started_[index] = true;
        return index;
    }
    return std::nullopt;
}

void StartRule::restart() {
    std::fill(started_.begin(), started_.end(), false);
    next_ = 0;
    serial_running_ = false;
    held_.clear();
}

void StartRule::release(std::size_t index) {
    // A skipped case took nothing in claim, so its release must not free a group that a running
    // case holds.
    if (!holds_group(index)) return;
    const TestCase& desc = cases_[index];
    if (desc.serial) serial_running_ = false;
    if (!desc.exclusive_group.empty()) {
        auto held = std::find(held_.begin(), held_.end(), desc.exclusive_group);
        if (held != held_.end()) held_.erase(held);
    }
}

}  // namespace runner
