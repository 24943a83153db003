// A resource that many cases of a run share (a server, a database): made by
// the first case that asks for it, once, also when cases run in parallel,
// and torn down when the run ends, however it ends (a run that completes
// does it before its verdict, so that a check failing in the tear-down fails
// the run; an early ending, after the reports, with the run's clean-ups;
// testrun/cleanup.h):
//
//     runner::SharedResource<Server> server([] { return std::make_unique<Server>(0); });
//     runner::SharedResource<Catalog> catalog;  // made by Catalog's default constructor
//
//     TESTRUN_CASE(answers_ping) { CHECK_EQ(server.get().ping(), "pong"); }
//
// A creation that fails (a failed check, also one that goes on, or an
// exception in it) fails the case that asked first, and every case that asks after it, with the
// creation's message, without trying again; one that skips
// (runner::skip) skips them all. A run that starts after an earlier one in
// the same process (a program that runs its cases twice) makes the
// resource afresh. When a run ends early, the tear-down may run while a case
// that was cut short still holds the resource.
#pragma once

#include <concepts>
#include <functional>
#include <memory>

#include "testrun/source_location.h"

namespace runner {

namespace detail {

// The part of SharedResource that does not depend on the resource's type.
class SharedResourceCore {
public:
    SharedResourceCore(const SharedResourceCore&) = delete;
    SharedResourceCore& operator=(const SharedResourceCore&) = delete;

protected:
    using Make = std::function<std::shared_ptr<void>()>;

    explicit SharedResourceCore(Make make);
    // Unregisters the tear-down and destroys the resource, if it is there.
    ~SharedResourceCore();

    // The resource, made now if no case made it yet in this run. Ends the
    // calling case as the creation ended when it failed or skipped; a
    // failure outside a check is reported at `where`.
    void* acquire(SourceLocation where);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace detail

template <class T>
class SharedResource : private detail::SharedResourceCore {
public:
    // Made by `make`, on the thread of the first case that asks.
    explicit SharedResource(std::function<std::unique_ptr<T>()> make)
        : SharedResourceCore([make = std::move(make)]() -> std::shared_ptr<void> { return make(); }) {}

    // Made by T's default constructor.
    SharedResource()
        requires std::default_initializable<T>
        : SharedResourceCore([]() -> std::shared_ptr<void> { return std::make_shared<T>(); }) {}

    // For a case: the resource, made now when the run has none yet; other
    // cases asking meanwhile wait for it.
    T& get(SourceLocation where = SourceLocation::current()) {
        return *static_cast<T*>(acquire(where));
    }
};

}  // namespace runner
