// The run policy's rule of which case may start next, which the scheduler
// asks (under its lock) whenever a place is free. Cases start in their order,
// except that a case waiting for its group lets the cases after it start:
//
// - an exclusive case (runner::exclusive("name")) waits while another case
//   of the same group runs, and the first case after it that may start does;
// - a serial case (runner::serial()) starts only with nothing else in
//   flight; once it is the first case that has not started (every case
//   before it started, or waits for an exclusive group), nothing after it
//   starts until it has, so the cases in flight drain and it cannot starve;
// - a case that is to be reported as ignored has no group: it runs no body.
//
// So a group never keeps a place empty while a later case could use it,
// except while the cases before a serial case end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "runner/case.h"

namespace runner {

class StartRule {
public:
    // `cases` in start order; they must outlive the rule. `skipped(i)` says
    // that case i runs no body.
    StartRule(const std::vector<TestCase>& cases, std::vector<bool> skipped);

    // The case to start now, marked started, with `running` cases in flight;
    // none when every case started or none may start yet.
    std::optional<std::size_t> claim(std::size_t running);

    // The case ended for good (its last try): its group is free.
    void release(std::size_t index);

    // Every case may start again; call with none in flight.
    void restart();

private:
    bool holds_group(std::size_t index) const;

    const std::vector<TestCase>& cases_;
    const std::vector<bool> skipped_;
    std::vector<bool> started_;
    std::size_t next_ = 0;  // no case before it is waiting
    bool serial_running_ = false;
    std::vector<std::string_view> held_;  // exclusive groups of the cases in flight
};

}  // namespace runner
