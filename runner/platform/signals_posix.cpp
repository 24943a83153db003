#include "runner/platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace runner::platform {

namespace {

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t crash_stack_bytes = 64 * 1024;

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : interrupt_signals) sigaddset(&set, s);
    return set;
}

std::atomic<void (*)(int) noexcept> crash_report{nullptr};

void crash_handler(int signal) {
    // Default action from now on: a second crash while reporting, or the
    // re-raise below, ends the process with this signal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    if (auto report = crash_report.load()) report(signal);
    // A fault re-executes the faulting instruction on return and so dies by
    // the default action; an abort or a raised signal needs the raise.
    ::raise(signal);
}

}  // namespace

struct InterruptWatch::Impl {
    void (*on_interrupt)(int);
    sigset_t set = interrupt_set();
    sigset_t previous_mask;
    pthread_t watcher;
    std::atomic<bool> stopping{false};
    bool started = false;

    static void* watch(void* raw) {
        auto* self = static_cast<Impl*>(raw);
        bool interrupted = false;
        for (;;) {
            int signal = 0;
            if (::sigwait(&self->set, &signal) != 0) continue;
            if (self->stopping.load()) return nullptr;
            if (interrupted) {
                // A second request: end at once, by the signal's own action.
                ::signal(signal, SIG_DFL);
                ::pthread_sigmask(SIG_UNBLOCK, &self->set, nullptr);
                ::raise(signal);
                std::_Exit(128 + signal);
            }
            interrupted = true;
            self->on_interrupt(signal);
        }
    }
};

InterruptWatch::InterruptWatch(void (*on_interrupt)(int signal)) : impl_(std::make_unique<Impl>()) {
    impl_->on_interrupt = on_interrupt;
    ::pthread_sigmask(SIG_BLOCK, &impl_->set, &impl_->previous_mask);
    impl_->started = ::pthread_create(&impl_->watcher, nullptr, &Impl::watch, impl_.get()) == 0;
}

InterruptWatch::~InterruptWatch() {
    if (impl_->started) {
        impl_->stopping.store(true);
        ::pthread_kill(impl_->watcher, SIGHUP);  // wakes sigwait; the watcher sees `stopping`
        ::pthread_join(impl_->watcher, nullptr);
    }
    // A request that arrived while nobody watched is still pending; drop
    // it rather than let it end the process after the run.
    sigset_t pending;
    sigpending(&pending);
    for (int s : interrupt_signals) {
        if (!sigismember(&pending, s)) continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, s);
        int taken;
        ::sigwait(&one, &taken);
    }
    ::pthread_sigmask(SIG_SETMASK, &impl_->previous_mask, nullptr);
}

void on_crash(void (*report)(int signal) noexcept) {
    crash_report.store(report);
    struct sigaction action {};
    action.sa_handler = crash_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int s : crash_signals) ::sigaction(s, &action, nullptr);
}

void ignore_broken_pipe() noexcept { ::signal(SIGPIPE, SIG_IGN); }

const char* signal_name(int signal) noexcept {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

namespace {

// Stacks are reused: a run starts a thread per case, and allocating a fresh
// one each time would cost more than the thread itself.
std::mutex spare_stacks_mutex;
std::vector<void*>* spare_stacks = new std::vector<void*>;  // never destroyed: threads may outlive exit

void* take_stack() {
    {
        std::lock_guard lock(spare_stacks_mutex);
        if (!spare_stacks->empty()) {
            void* stack = spare_stacks->back();
            spare_stacks->pop_back();
            return stack;
        }
    }
    return std::malloc(crash_stack_bytes);
}

void return_stack(void* stack) {
    std::lock_guard lock(spare_stacks_mutex);
    spare_stacks->push_back(stack);
}

}  // namespace

CrashStack::CrashStack() {
    memory_ = take_stack();
    if (!memory_) return;
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = crash_stack_bytes;
    installed_ = ::sigaltstack(&stack, nullptr) == 0;
}

CrashStack::~CrashStack() {
    if (installed_) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    if (memory_) return_stack(memory_);
}

}  // namespace runner::platform
