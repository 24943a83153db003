// The ending watch's handlers come back after code under test replaced
// them, and the handlers from before the watch come back when it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "platform/thread.h"

namespace {

void on_notice(const platform::Notice&) {}
const void* on_crash_thread(const platform::Notice&) noexcept { return nullptr; }

void own_handler(int) {}

using Handler = void (*)(int, siginfo_t*, void*);

// The handler that `signal` has now, as a watch installs it (with
// SA_SIGINFO); null for another kind of action.
Handler watch_handler(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) ? now.sa_sigaction : nullptr;
}

bool has_plain_handler(int signal, void (*handler)(int)) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == handler;
}

// Waits a bounded time for the threads of earlier tests to be gone: a joined
// thread may still be listed a moment after its join.
bool eventually_only_thread() {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        if (platform::only_thread()) return true;
    return false;
}

// Waits a bounded time for the watch's handler of `signal` to be back.
bool comes_back(int signal, Handler handler) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        if (watch_handler(signal) == handler) return true;
    return false;
}

TEST(EndingWatch, HandlersComeBackAfterACaseAndGoWithTheWatch) {
    // SIGUSR2 for an interrupt, SIGBUS for a crash, SIGSYS for either.
    const int signals[] = {SIGUSR2, SIGBUS, SIGSYS};
    ASSERT_NE(::signal(SIGUSR2, own_handler), SIG_ERR);
    ASSERT_NE(::signal(SIGBUS, SIG_DFL), SIG_ERR);
    ASSERT_NE(::signal(SIGSYS, SIG_DFL), SIG_ERR);
    {
        platform::EndingWatch watch({on_notice, on_crash_thread});
        ASSERT_FALSE(watch.start_error());
        Handler installed[3];
        for (int i = 0; i < 3; ++i) {
            installed[i] = watch_handler(signals[i]);
            ASSERT_NE(installed[i], nullptr) << signals[i];
        }
        // A case gives them their defaults back, or one of its own: back at
        // once after it...
        for (int signal : signals) ::signal(signal, SIG_DFL);
        platform::restore_ending_handlers();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(watch_handler(signals[i]), installed[i]) << signals[i];
        // ...and after cases that end right after each other, a moment later.
        for (int round = 0; round < 3; ++round) {
            ::signal(SIGUSR2, own_handler);
            ::signal(SIGBUS, SIG_IGN);
            platform::restore_ending_handlers();
        }
        EXPECT_TRUE(comes_back(SIGUSR2, installed[0]));
        EXPECT_TRUE(comes_back(SIGBUS, installed[1]));
        // A restore still due when the watch ends does not outlive it.
        ::signal(SIGUSR2, SIG_DFL);
        platform::restore_ending_handlers();
        ::signal(SIGUSR2, SIG_DFL);
        platform::restore_ending_handlers();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(has_plain_handler(SIGUSR2, own_handler));
    EXPECT_TRUE(has_plain_handler(SIGBUS, SIG_DFL));
    EXPECT_TRUE(has_plain_handler(SIGSYS, SIG_DFL));
    ::signal(SIGUSR2, SIG_DFL);
}

// An ending that decides now misses no notice that came before: it waits
// until the watch's thread has handed every one of them over.
std::atomic<int> notices_handed_over{0};
void slow_on_notice(const platform::Notice&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++notices_handed_over;
}

TEST(EndingWatch, DeliverPendingWaitsForTheNoticesThatCame) {
    notices_handed_over = 0;
    platform::EndingWatch watch({slow_on_notice, on_crash_thread});
    ASSERT_FALSE(watch.start_error());
    ASSERT_EQ(::raise(SIGUSR1), 0);  // handled on this thread before raise returns
    watch.deliver_pending();
    EXPECT_EQ(notices_handed_over.load(), 1);
}

// A watch served by the thread that made it starts no thread of its own:
// the notices reach `on_notice` on that thread, within `serve`, which
// returns once another thread says that serving is over, after the notices
// that came before.
std::atomic<int> served_notices{0};
std::thread::id served_on;
void note_the_serving_thread(const platform::Notice&) {
    served_on = std::this_thread::get_id();
    ++served_notices;
}

TEST(EndingWatch, ServedByItsCreatorOnItsOwnThread) {
    served_notices = 0;
    ASSERT_TRUE(eventually_only_thread()) << "the test starts with other threads running";
    platform::EndingWatch watch({note_the_serving_thread, on_crash_thread}, platform::EndingWatch::Server::creator);
    ASSERT_FALSE(watch.start_error());
    EXPECT_TRUE(platform::only_thread()) << "a watch served by its creator started a thread";
    ASSERT_EQ(::raise(SIGUSR1), 0);
    EXPECT_EQ(served_notices.load(), 0) << "handed over before anyone served";
    // The deadline of the wait below: another signal is a second request,
    // which ends the process at once.
    ::alarm(10);
    std::thread stopper([&watch] { watch.stop_serving(); });
    watch.serve();
    ::alarm(0);
    stopper.join();
    EXPECT_EQ(served_notices.load(), 1);
    EXPECT_EQ(served_on, std::this_thread::get_id());
}

// A notice that came while nobody served the watch is handed over when the
// watch ends, not closed in its pipe, whoever serves it.
TEST(EndingWatch, HandsOverWhatCameWhenItEnds) {
    for (auto server : {platform::EndingWatch::Server::creator, platform::EndingWatch::Server::own_thread}) {
        served_notices = 0;
        {
            platform::EndingWatch watch({note_the_serving_thread, on_crash_thread}, server);
            ASSERT_FALSE(watch.start_error());
            ASSERT_EQ(::raise(SIGUSR1), 0);
        }
        EXPECT_EQ(served_notices.load(), 1) << (server == platform::EndingWatch::Server::creator ? "creator" : "own thread");
    }
}

// A crash on a thread that no case runs, as the watch ends: the handler that
// found the watch active is waited for, and its notice is served, instead
// of the process going on as if nothing had crashed.
const void* slow_crash_report(const platform::Notice&) noexcept {
    ::usleep(200'000);
    return nullptr;
}
[[noreturn]] void end_as_the_crash_was_handed_over(const platform::Notice& notice) {
    ::_exit(notice.kind == platform::Notice::Kind::crash ? 7 : 8);
}

TEST(EndingWatch, ServesACrashWhoseHandlerRanAsItEnded) {
    // In a process started afresh: in a fork of this one, the watch leaves
    // crashes to their default action.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<platform::EndingWatch> watch(std::in_place,
                                                       platform::EndingWatch::Handlers{end_as_the_crash_was_handed_over,
                                                                                       slow_crash_report},
                                                       platform::EndingWatch::Server::creator);
            std::thread([] { ::raise(SIGSEGV); }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handler runs its report
            watch.reset();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

// While a watch that ends hands over what came, a signal already does what
// it did before the watch: the handler that was there gets it.
std::atomic<int> own_handler_calls{0};
void counting_handler(int) { ++own_handler_calls; }
void raise_sigusr2(const platform::Notice&) { ::raise(SIGUSR2); }

TEST(EndingWatch, ASignalAsItEndsGoesToTheHandlerFromBefore) {
    own_handler_calls = 0;
    ASSERT_NE(::signal(SIGUSR2, counting_handler), SIG_ERR);
    {
        platform::EndingWatch watch({raise_sigusr2, on_crash_thread}, platform::EndingWatch::Server::creator);
        ASSERT_FALSE(watch.start_error());
        ASSERT_EQ(::raise(SIGUSR1), 0);  // handed over as the watch ends, which raises SIGUSR2
    }
    EXPECT_EQ(own_handler_calls.load(), 1);
    ::signal(SIGUSR2, SIG_DFL);
}

// A watch that ends waits only for handlers still at work: one that handled
// its signal long ago holds up no later watch's end (each would otherwise
// wait a second for it).
TEST(EndingWatch, EndsWithoutWaitingForHandlersThatAreDone) {
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; ++round) {
        platform::EndingWatch watch({on_notice, on_crash_thread});
        ASSERT_FALSE(watch.start_error());
        ASSERT_EQ(::raise(SIGUSR1), 0);
        watch.deliver_pending();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
        << "the watches waited for handlers that had returned";
}

// With a thread of its own, serving is that thread's: `serve` only waits for
// another thread to say that it is over.
TEST(EndingWatch, ServeWaitsForTheEndOfServingWithAThreadOfItsOwn) {
    platform::EndingWatch watch({on_notice, on_crash_thread});
    ASSERT_FALSE(watch.start_error());
    // The deadline of the wait below: the alarm ends the process.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(10);
    std::atomic<bool> told{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        told = true;
        watch.stop_serving();
    });
    watch.serve();
    ::alarm(0);
    EXPECT_TRUE(told.load()) << "serve returned before it was told to stop";
    stopper.join();
}

// A program may run its cases many times: each watch leaves no descriptor
// of its own behind.
TEST(EndingWatch, LeavesNoDescriptorBehind) {
    auto open_descriptors = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
        return count;
    };
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 3; ++i) {
        platform::EndingWatch watch({on_notice, on_crash_thread});
        ASSERT_FALSE(watch.start_error());
    }
    EXPECT_EQ(open_descriptors(), before);
}

// Every signal that the runner handles or ignores is named in its reports,
// by the C library's own name.
TEST(SignalNames, NameEverySignalTheRunnerMeets) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV,
                       SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ, SIGKILL}) {
        const std::string name = std::string("SIG") + sigabbrev_np(signal);
        EXPECT_EQ(platform::signal_name(signal), name);
        const platform::Notice notice{platform::Notice::Kind::interrupt, static_cast<unsigned>(signal), nullptr};
        EXPECT_EQ(platform::describe(notice), "signal " + std::to_string(signal) + " (" + name + ")");
    }
    EXPECT_STREQ(platform::signal_name(SIGRTMIN + 1), "signal");
}

}  // namespace
