// Threads that belong to the case that started them. A check that fails on
// such a thread is recorded against the case, which fails when it ends: a
// stopping check ends that thread's function, a check that goes on goes on.
// What the thread writes to std::cout and std::cerr joins the case's output,
// and its failure blocks name the case and show the notes that held where
// the thread was started.
//
//     runner::thread worker([&] { CHECK_EQ(parse(part), expected); });
//     auto answer = std::async(std::launch::async, runner::bind_to_case([&] { return compute(); }));
//
// A plain std::thread carries no case: a check that fails there counts for
// the case whose threads made it where the runner sees threads made, else
// for the case in flight when exactly one is, and otherwise fails the run
// (see testrun/check.h).
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace runner {

namespace detail {
struct CarriedCase;
struct InstalledCase;
}  // namespace detail

// The calling thread's case, taken along to run code as part of it on
// another thread: its name, failure list and output, and the notes in scope
// now (formatted now, since their scope may end before the other thread
// fails). Empty on a thread that runs no case.
class CaseCarrier {
public:
    CaseCarrier() noexcept = default;
    static CaseCarrier of_calling_thread();

    // Calls `body(argument)` on the calling thread as a thread of the carried
    // case. A stopping check that fails there ends `body` and nothing else;
    // an exception that escapes it is recorded as a failure of the case.
    void run(void (*body)(void*), void* argument) const;

    // Calls `body(argument)` on the calling thread as a thread of the carried
    // case. A stopping check that fails there ends `body` and nothing else;
    // any other exception passes through to the caller.
    void run_task(void (*body)(void*), void* argument) const;

private:
    friend class CarriedScope;
    std::shared_ptr<const detail::CarriedCase> carried_;
};

// Makes the calling thread a thread of the carried case for the object's
// lifetime, then gives it back what it had.
class CarriedScope {
public:
    explicit CarriedScope(const CaseCarrier& carrier);
    ~CarriedScope();
    CarriedScope(const CarriedScope&) = delete;
    CarriedScope& operator=(const CarriedScope&) = delete;

private:
    std::unique_ptr<detail::InstalledCase> installed_;
};

// A std::thread that carries the case that constructs it. Unlike
// std::thread, destroying or assigning over a joinable one joins it.
class thread {
public:
    using id = std::thread::id;
    using native_handle_type = std::thread::native_handle_type;

    thread() noexcept = default;

    // Starts `function(arguments...)` (copied, as std::thread copies them)
    // on a new thread that carries the calling thread's case.
    template <class Function, class... Arguments>
        requires(!std::is_same_v<std::remove_cvref_t<Function>, thread>)
    explicit thread(Function&& function, Arguments&&... arguments)
        : thread_(&thread::start<std::decay_t<Function>, std::decay_t<Arguments>...>, CaseCarrier::of_calling_thread(),
                  std::forward<Function>(function), std::forward<Arguments>(arguments)...) {}

    ~thread() { join_if_joinable(); }
    thread(thread&&) noexcept = default;
    thread& operator=(thread&& other) noexcept {
        join_if_joinable();
        thread_ = std::move(other.thread_);
        return *this;
    }

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void detach() { thread_.detach(); }
    id get_id() const noexcept { return thread_.get_id(); }
    native_handle_type native_handle() { return thread_.native_handle(); }
    static unsigned hardware_concurrency() noexcept { return std::thread::hardware_concurrency(); }

private:
    template <class Function, class... Arguments>
    static void start(CaseCarrier carrier, Function function, Arguments... arguments) {
        auto call = [&] { std::invoke(std::move(function), std::move(arguments)...); };
        using Call = decltype(call);
        carrier.run([](void* pending) { (*static_cast<Call*>(pending))(); }, &call);
    }

    void join_if_joinable() noexcept {
        if (thread_.joinable()) thread_.join();
    }

    std::thread thread_;
};

// `callable` wrapped so that, wherever it is called (a std::async task, a
// pool's worker), it runs as a thread of the case that wrapped it. A check
// that fails there is recorded against the case. A stopping check ends a
// callable that returns nothing as it ends a runner::thread's function, so
// that a pool whose workers catch nothing goes on; one that returns a value
// has none to give, so the check's failure unwinds into whatever called the
// wrapper (a future, for std::async), recorded before, read or not. An
// exception of the callable's own always reaches the caller.
template <class Callable>
[[nodiscard]] auto bind_to_case(Callable&& callable) {
    return [carrier = CaseCarrier::of_calling_thread(),
            callable = std::decay_t<Callable>(std::forward<Callable>(callable))](auto&&... arguments) mutable
           -> decltype(auto) {
        if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<Callable>&, decltype(arguments)...>>) {
            auto call = [&] { std::invoke(callable, std::forward<decltype(arguments)>(arguments)...); };
            using Call = decltype(call);
            carrier.run_task([](void* pending) { (*static_cast<Call*>(pending))(); }, &call);
        } else {
            const CarriedScope scope(carrier);
            return std::invoke(callable, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

// A callback for a library that takes a function pointer and a `void*`
// (`Schedule(void (*)(void*), void*)`): calling `function(argument)` calls
// the bound function with its argument as a thread of the case that bound
// it, as bind_to_case does for a callable that returns nothing.
struct BoundCallback {
    void (*function)(void*);
    void* argument;
};

// Binds `function(argument)` to the calling thread's case for exactly one
// call: the call frees what the binding holds, so a callback that is never
// called keeps it (a few dozen bytes) until the process ends.
[[nodiscard]] BoundCallback bind_to_case(void (*function)(void*), void* argument);

}  // namespace runner
