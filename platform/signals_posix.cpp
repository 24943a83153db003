#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/spawn.h"

namespace platform {

namespace {

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t crash_stack_bytes = 64 * 1024;

// Files to remove when the process dies at once. Written by the run's
// thread, read in signal handlers: a slot is published by `used` only once
// its path is complete.
constexpr int abrupt_end_slots = 4;
struct AbruptEndFile {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
AbruptEndFile abrupt_end_files[abrupt_end_slots];

// What a notice looks like in the pipe; one write each, atomic below
// PIPE_BUF. `stop` ends the watcher.
struct Message {
    bool stop;
    Notice notice;
};

struct Previous {
    int signal;
    struct sigaction action;
};

}  // namespace

struct EndingWatch::Impl {
    Handlers handlers;
    int pipe_read = -1;
    int pipe_write = -1;
    pthread_t watcher{};
    pthread_t creator = ::pthread_self();
    std::vector<Previous> previous;
    std::atomic<int> interrupts{0};
    std::atomic<bool> crash_handed_over{false};

    static void* watch(void* raw) {
        auto* self = static_cast<Impl*>(raw);
        for (;;) {
            Message message;
            ssize_t n = ::read(self->pipe_read, &message, sizeof message);
            if (n < 0 && errno == EINTR) continue;
            if (n != static_cast<ssize_t>(sizeof message) || message.stop) return nullptr;
            self->handlers.on_notice(message.notice);
        }
    }

    const struct sigaction* previous_action(int signal) const {
        for (const Previous& p : previous)
            if (p.signal == signal) return &p.action;
        return nullptr;
    }
};

namespace {

std::atomic<EndingWatch::Impl*> active{nullptr};

void sleep_seconds(unsigned seconds) noexcept {
    timespec left{static_cast<time_t>(seconds), 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Dies of `signal` as if no handler of ours had been there: the handler
// installed before ours gets it (a sanitizer's report), else the default
// action. The signal is blocked while its handler runs, so the raise takes
// effect when the handler returns.
void pass_on(int signal, siginfo_t* info, void* context, const struct sigaction* previous) noexcept {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    if (previous && !(previous->sa_flags & SA_SIGINFO) && previous->sa_handler == SIG_IGN) previous = nullptr;
    const struct sigaction& next = previous ? *previous : fallback;
    ::sigaction(signal, &next, nullptr);
    if (next.sa_flags & SA_SIGINFO) {
        if (next.sa_sigaction) next.sa_sigaction(signal, info, context);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
        next.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Appends the decimal digits of `value`. Async-signal-safe.
void put_unsigned(int fd, unsigned value) noexcept {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 16);
    char text[16];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    write_all(fd, std::string_view(text, static_cast<std::size_t>(n)));
}

void on_interrupt_signal(int signal, siginfo_t* info, void* context) {
    EndingWatch::Impl* watch = active.load();
    if (!watch || in_forked_child()) return pass_on(signal, info, context, nullptr);
    if (watch->interrupts.fetch_add(1) > 0) {
        // A second request: at once, whatever the run is doing, and the
        // programs it launched with it, since no clean-up will run.
        remove_abrupt_end_files();
        end_launched_programs();
        return pass_on(signal, info, context, nullptr);
    }
    int saved = errno;
    Message message{false, Notice{Notice::Kind::interrupt, static_cast<unsigned>(signal), nullptr}};
    write_all(watch->pipe_write, std::string_view(reinterpret_cast<const char*>(&message), sizeof message));
    errno = saved;
}

// A crash signal that another process sent (kill, sigqueue) reports no
// fault of this one: it asks the process to end.
bool sent_from_outside(const siginfo_t* info) noexcept {
    return info && info->si_code <= 0 && info->si_pid != ::getpid();
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
    EndingWatch::Impl* watch = active.load();
    if (!watch || in_forked_child()) return pass_on(signal, info, context, watch ? watch->previous_action(signal) : nullptr);
    if (sent_from_outside(info)) return on_interrupt_signal(signal, info, context);
    Notice notice{Notice::Kind::crash, static_cast<unsigned>(signal), nullptr};
    notice.crashed = watch->handlers.on_crash_thread(notice);
    const pthread_t self = ::pthread_self();
    // The run's own thread and the watcher cannot end the run; a second
    // crash is left to the first one's ending.
    bool hand_over = !::pthread_equal(self, watch->creator) && !::pthread_equal(self, watch->watcher) &&
                     !watch->crash_handed_over.exchange(true);
    if (hand_over) {
        Message message{false, notice};
        write_all(watch->pipe_write, std::string_view(reinterpret_cast<const char*>(&message), sizeof message));
        sleep_seconds(EndingWatch::crash_grace_seconds);
        write_all(stderr_fd, "error: the run did not end within ");
        put_unsigned(stderr_fd, EndingWatch::crash_grace_seconds);
        write_all(stderr_fd, " s of the crash\n");
    } else if (!::pthread_equal(self, watch->creator) && !::pthread_equal(self, watch->watcher)) {
        for (;;) sleep_seconds(EndingWatch::crash_grace_seconds);
    }
    remove_abrupt_end_files();
    end_launched_programs();
    pass_on(signal, info, context, watch->previous_action(signal));
}

void install(EndingWatch::Impl& watch, std::span<const int> signals, void (*handler)(int, siginfo_t*, void*)) {
    for (int signal : signals) {
        struct sigaction action {};
        action.sa_sigaction = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        Previous previous{signal, {}};
        if (::sigaction(signal, &action, &previous.action) == 0) watch.previous.push_back(previous);
    }
}

}  // namespace

EndingWatch::EndingWatch(Handlers handlers) : impl_(std::make_unique<Impl>()) {
    impl_->handlers = handlers;
    int fds[2];
    if (::pipe(fds) != 0) {
        start_error_ = "pipe: " + os_error_text(errno);
        return;
    }
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    impl_->pipe_read = fds[0];
    impl_->pipe_write = fds[1];
    if (int error = ::pthread_create(&impl_->watcher, nullptr, &Impl::watch, impl_.get())) {
        start_error_ = "pthread_create: " + os_error_text(error);
        close_fd(fds[0]);
        close_fd(fds[1]);
        return;
    }
    active.store(impl_.get());
    install(*impl_, interrupt_signals, on_interrupt_signal);
    install(*impl_, crash_signals, on_crash_signal);
}

EndingWatch::~EndingWatch() {
    if (start_error_) return;
    for (const Previous& p : impl_->previous) ::sigaction(p.signal, &p.action, nullptr);
    active.store(nullptr);
    Message stop{true, {}};
    write_all(impl_->pipe_write, std::string_view(reinterpret_cast<const char*>(&stop), sizeof stop));
    ::pthread_join(impl_->watcher, nullptr);
    close_fd(impl_->pipe_read);
    close_fd(impl_->pipe_write);
}

std::string describe(const Notice& notice) {
    return "signal " + std::to_string(notice.code) + " (" + signal_name(static_cast<int>(notice.code)) + ")";
}

void write_description(int fd, const Notice& notice) noexcept {
    write_all(fd, "signal ");
    put_unsigned(fd, notice.code);
    write_all(fd, " (");
    write_all(fd, signal_name(static_cast<int>(notice.code)));
    write_all(fd, ")");
}

int interrupt_status(const Notice& notice) noexcept { return 128 + static_cast<int>(notice.code); }

void die_of(const Notice& notice) noexcept {
    const int signal = static_cast<int>(notice.code);
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

int remove_on_abrupt_end(const std::string& path) noexcept {
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < abrupt_end_slots; ++slot) {
        AbruptEndFile& file = abrupt_end_files[slot];
        if (file.used.load()) continue;
        std::memcpy(file.path, path.c_str(), path.size() + 1);
        file.used.store(true);
        return slot;
    }
    return -1;
}

void keep_after_abrupt_end(int slot) noexcept {
    if (slot >= 0 && slot < abrupt_end_slots) abrupt_end_files[slot].used.store(false);
}

void remove_abrupt_end_files() noexcept {
    for (AbruptEndFile& file : abrupt_end_files)
        if (file.used.exchange(false)) ::unlink(file.path);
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
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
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
    stack_t previous{};
    installed_ = ::sigaltstack(&stack, &previous) == 0;
    if (installed_ && !(previous.ss_flags & SS_DISABLE)) {
        previous_base_ = previous.ss_sp;
        previous_size_ = previous.ss_size;
    }
}

CrashStack::~CrashStack() {
    if (installed_) {
        stack_t restored{};
        if (previous_base_) {
            restored.ss_sp = previous_base_;
            restored.ss_size = previous_size_;
        } else {
            restored.ss_flags = SS_DISABLE;
        }
        ::sigaltstack(&restored, nullptr);
    }
    if (memory_) return_stack(memory_);
}

}  // namespace platform
