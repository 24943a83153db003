/*
 * Collects failures from any thread and decides which case, or the run as a whole, they count for.
 * Each CaseState guards its list and output with its own mutex until close hands the failures
 * over. A process-wide list of the cases in flight, under a separate mutex, lets a failure from a
 * thread without a case go to the sole running case. Failures that no case takes are kept as text
 * lines until take_failures_outside_cases collects them.
 */
#include "runner/case_state.h"

#include <algorithm>
#include <utility>

#include "platform/file.h"

namespace runner {

namespace {

// Lock order: this one before any case's own.
std::mutex flight_mutex;
std::vector<CaseState*>* in_flight = nullptr;  // leaked: threads may record while the process ends
// Guarded by flight_mutex, like the list above, and likewise created on first use.
std::vector<std::string>* outside_cases = nullptr;
thread_local bool tearing_down = false;

}  // namespace

CaseState::CaseState(std::string name, CaptureBuffer* capture, bool backtrace, std::string location,
                     FailureWitness witness)
    : name_(std::move(name)),
      capture_(capture),
      backtrace_(backtrace),
      location_(std::move(location)),
      witness_(std::move(witness)) {}

// The witness runs while the mutex is held, so it must not call back into this state's locking
// members: the mutex is not recursive.
bool CaseState::add(RecordedFailure failure) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    failures_.push_back(std::move(failure));
    // Under the lock, so that the witness sees the failures in order and
    // none after the case has closed.
    if (witness_) witness_(failures_.back());
    return true;
}

std::size_t CaseState::failures_taken() {
    std::lock_guard lock(mutex_);
    return failures_.size();
}

std::optional<RecordedFailure> CaseState::failure_taken(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (index >= failures_.size()) return std::nullopt;
    return failures_[index];
}

bool CaseState::has_failures() {
    std::lock_guard lock(mutex_);
    return !failures_.empty();
}

bool CaseState::write_output(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (closed_ || !capture_) return false;
    capture_->append(bytes);
    return true;
}

std::vector<RecordedFailure> CaseState::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return {};
    closed_ = true;
    for (RecordedFailure& failure : failures_) {
        // Blocks already in the output are skipped, as appending them again would show the failure
        // twice.
        if (failure.block_written) continue;
        if (capture_) capture_->append(failure.block);
        else platform::write_all(platform::stderr_fd, failure.block);
        failure.block_written = true;
    }
    // The buffer need only live until close, so the pointer is dropped while the lock still keeps
    // writers out.
    capture_ = nullptr;
    return std::move(failures_);
}

InFlight::InFlight(CaseState& state) : state_(state) {
    std::lock_guard lock(flight_mutex);
    if (!in_flight) in_flight = new std::vector<CaseState*>;
    in_flight->push_back(&state_);
}

InFlight::~InFlight() {
    std::lock_guard lock(flight_mutex);
    // The constructor added this pointer, so the search finds it.
    in_flight->erase(std::find(in_flight->begin(), in_flight->end(), &state_));
}

bool only_one_case_in_flight() {
    std::lock_guard lock(flight_mutex);
    return in_flight && in_flight->size() == 1;
}

std::shared_ptr<CaseState> the_only_case_in_flight() {
    std::lock_guard lock(flight_mutex);
    if (!in_flight || in_flight->size() != 1) return nullptr;
    // Gives null when no shared_ptr owns the state, or when the last one is already gone.
    return in_flight->front()->weak_from_this().lock();
}

namespace {

// The caller must hold flight_mutex, which guards the list appended to here.
void count_for_the_run(const RecordedFailure& failure, std::string_view location) {
    if (!outside_cases) outside_cases = new std::vector<std::string>;
    const std::string message = failure.is_text ? failure.text : "exception of type `" + failure.text + "`";
    const std::string_view where = tearing_down ? "in the tear-down after the last test" : "on a thread outside any test";
    outside_cases->push_back("a check failed " + std::string(where) + ": " + message + " at " + std::string(location));
}

}  // namespace

bool record_outside_any_case(RecordedFailure failure, std::string_view location) {
    std::lock_guard lock(flight_mutex);
    if (in_flight && in_flight->size() == 1) {
        // Marks the block as still to be written, so that close puts it into the case's output.
        failure.block_written = false;
        // Under the flight lock the case cannot leave before it takes this.
        if (in_flight->front()->add(failure)) return true;
    }
    count_for_the_run(failure, location);
    return false;
}

void record_for_the_run(const RecordedFailure& failure, std::string_view location) {
    std::lock_guard lock(flight_mutex);
    count_for_the_run(failure, location);
}

std::vector<std::string> take_failures_outside_cases() {
    std::lock_guard lock(flight_mutex);
    if (!outside_cases) return {};
    // Leaves an empty list behind, so each line is handed out once.
    return std::exchange(*outside_cases, {});
}

// Remembers the former value, so an inner scope that ends does not clear the flag for an outer
// one.
InTearDown::InTearDown() : was_(std::exchange(tearing_down, true)) {}

InTearDown::~InTearDown() { tearing_down = was_; }

}  // namespace runner
