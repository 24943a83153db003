#include "testrun/shared_resource.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "runner/case_context.h"
#include "runner/case_state.h"
#include "testrun/check.h"
#include "testrun/cleanup.h"
#include "testrun/skip.h"
#include "platform/exception_type.h"

namespace runner::detail {

struct SharedResourceCore::State {
    enum class Phase { absent, creating, ready, failed, skipped };

    explicit State(Make m) : make(std::move(m)) {}

    const Make make;
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::absent;
    std::shared_ptr<void> resource;
    std::string message;                            // failed: the creation's message; skipped: its reason
    std::optional<SourceLocation> failed_at;  // a creation that failed in a check: where
    // Touched only by the thread that creates (while the phase says so) and
    // by the destructor.
    Cleanup tear_down;

    // The run is over: the resource goes, and the next run starts afresh.
    // A creation still under way belongs to a case cut short in a process
    // about to end; it is left alone.
    void end_of_run() {
        std::shared_ptr<void> gone;
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::creating) return;
            gone = std::move(resource);
            phase = Phase::absent;
            message.clear();
            failed_at.reset();
        }
        // `gone` is destroyed here, outside the lock.
    }

    // Runs the creation on the calling case's thread and publishes how it
    // ended. A failed check (stopping or not) or a skip in it ends the
    // calling case as it is (its failure block is in the case's output
    // already); other failures are left for the caller to report.
    void create(SourceLocation asked_at) {
        Phase outcome = Phase::failed;
        std::shared_ptr<void> made;
        std::string what;
        std::optional<SourceLocation> where;
        std::exception_ptr rethrow;
        // A check that went on in the creation fails it as much as one that
        // stopped: what it made is half made, and no case may have it.
        CaseState* state = runner::current_case() ? runner::current_case()->state.get() : nullptr;
        const std::size_t failures_before = state ? state->failures_taken() : 0;
        try {
            made = make();
            if (std::optional<RecordedFailure> failed = state ? state->failure_taken(failures_before) : std::nullopt) {
                made.reset();
                what = failed->text;
                // Recorded already: the calling case ends as after a check
                // that stopped, without a second block.
                rethrow = std::make_exception_ptr(CheckFailure{failed->text, asked_at, std::string(), failed->block});
            } else if (made) {
                outcome = Phase::ready;
            } else {
                what = "the shared resource's creation gave no resource";
            }
        } catch (const CheckFailure& failure) {
            what = failure.message;
            where = failure.location;
            rethrow = std::current_exception();
        } catch (const SkipCase& skip) {
            outcome = Phase::skipped;
            what = skip.reason;
            rethrow = std::current_exception();
        } catch (const std::exception& e) {
            const char* text = e.what();  // may be null in a hostile exception type
            what = text ? text : "";
        } catch (...) {
            if (!std::current_exception()) {  // the thread ends itself: another case may try
                publish(Phase::absent, nullptr, {}, std::nullopt);
                throw;
            }
            what = "exception of type `" + platform::current_exception_type_name() + "`";
        }
        tear_down = Cleanup([this] { end_of_run(); }, Cleanup::When::every_ending);
        publish(outcome, std::move(made), std::move(what), where);
        if (rethrow) std::rethrow_exception(rethrow);
    }

    void publish(Phase now, std::shared_ptr<void> made, std::string what, std::optional<SourceLocation> where) {
        {
            std::lock_guard lock(mutex);
            phase = now;
            resource = std::move(made);
            message = std::move(what);
            failed_at = where;
        }
        changed.notify_all();
    }
};

SharedResourceCore::SharedResourceCore(Make make) : state_(std::make_unique<State>(std::move(make))) {}

SharedResourceCore::~SharedResourceCore() { state_->tear_down.release(); }

void* SharedResourceCore::acquire(SourceLocation where) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.phase != State::Phase::creating; });
    if (s.phase == State::Phase::absent) {
        s.phase = State::Phase::creating;
        lock.unlock();
        s.create(where);
        lock.lock();
    }
    switch (s.phase) {
    case State::Phase::ready: return s.resource.get();
    case State::Phase::skipped: {
        std::string reason = s.message;
        lock.unlock();
        skip(reason);
    }
    default: {
        std::string message = s.message;
        SourceLocation at = s.failed_at.value_or(where);
        lock.unlock();
        fail_set_up(std::move(message), at);
    }
    }
}

}  // namespace runner::detail
