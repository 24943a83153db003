// What the threads of one case share while it runs: the list of its
// failures, and its output once a thread that the case started writes there
// too. The case's outcome is decided once, at its end, from the list.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/capture_buffer.h"

namespace runner {

// One failure of a case, in the order it happened.
struct RecordedFailure {
    bool is_text = true;   // false for an exception that carries no text
    std::string text = {};   // the message; for a failure without text, the type's name
    std::string type = {};   // what failed: "check failure", the exception's type, ...
    std::string block = {};  // the failure block as it stands in the case's output
    // Whether the block is in the output already. A failure that arrived
    // from a thread carrying no case has its block written when the case ends.
    bool block_written = true;
};

// Called with each failure that a case's state takes, as it takes it, on
// the thread that brought it, and before the state takes the next one.
using FailureWitness = std::function<void(const RecordedFailure&)>;

// Created by the case's run on the case's thread; threads that carry the
// case hold it too, so it may outlive the case. After `close` it takes
// nothing more. Every member may be called from any thread.
class CaseState : public std::enable_shared_from_this<CaseState> {
public:
    // `capture` (null when output is not captured) must stay valid until
    // `close`. `location` is where the case stands, for failures that have
    // no location of their own. `witness`, when set, sees every failure
    // taken.
    CaseState(std::string name, CaptureBuffer* capture, bool backtrace, std::string location,
              FailureWitness witness = nullptr);

    const std::string& name() const { return name_; }
    bool backtrace() const { return backtrace_; }
    const std::string& location() const { return location_; }

    // Appends a failure. False once the case has ended: the failure then
    // counts for no case.
    bool add(RecordedFailure failure);

    // How many failures it has taken so far, and the one taken at `index`
    // of them (none when it has taken no more).
    std::size_t failures_taken();
    std::optional<RecordedFailure> failure_taken(std::size_t index);

    // Whether the case has taken a failure so far.
    bool has_failures();

    // Output written by any of the case's threads once they share it.
    // False when the output is not captured or the case has ended.
    bool write_output(std::string_view bytes);

    // The case's end, on the case's own thread: no more failures or output
    // are taken. The blocks of failures that arrived from threads carrying
    // no case join the output now (standard error when it is not
    // captured). Returns the failures in order; a second call returns none.
    std::vector<RecordedFailure> close();

private:
    std::mutex mutex_;
    const std::string name_;
    CaptureBuffer* capture_;
    const bool backtrace_;
    const std::string location_;
    const FailureWitness witness_;
    bool closed_ = false;
    std::vector<RecordedFailure> failures_;
};

// The cases in flight in this process, for the checks that fail on a thread
// that carries no case. A case is in flight from `enter` until `leave`.
class InFlight {
public:
    explicit InFlight(CaseState& state);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    CaseState& state_;
};

// Whether exactly one case is in flight in this process. A case asking on
// its own thread learns that it runs alone (a case may start the moment
// after).
bool only_one_case_in_flight();

// The case in flight when exactly one is (and its state is shared), else
// null.
std::shared_ptr<CaseState> the_only_case_in_flight();

// A failure on a thread that carries no case: it counts for the case in
// flight when exactly one is, and is returned true; otherwise it counts for
// the run ("a check failed on a thread outside any test: MESSAGE at
// LOCATION", see take_failures_outside_cases) and false is returned.
bool record_outside_any_case(RecordedFailure failure, std::string_view location);

// A failure on a thread whose case has ended: it is known to belong to no
// case in flight, so it counts for the run.
void record_for_the_run(const RecordedFailure& failure, std::string_view location);

// The failures that counted for the run since the last call, each as one
// line ("a check failed on a thread outside any test: ...").
std::vector<std::string> take_failures_outside_cases();

// While one lives, a failure that counts for the run on the thread that made
// it happened in the tear-down of what the cases shared, after the last
// case: its line says so ("a check failed in the tear-down after the last
// test: ...") instead of blaming a thread outside any test. Another thread's
// failures meanwhile keep their own line.
class InTearDown {
public:
    InTearDown();
    ~InTearDown();
    InTearDown(const InTearDown&) = delete;
    InTearDown& operator=(const InTearDown&) = delete;

private:
    const bool was_;
};

}  // namespace runner
