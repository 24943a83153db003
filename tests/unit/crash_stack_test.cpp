#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

#include "platform/signals.h"

namespace {

stack_t alternate_stack() {
    stack_t now{};
    ::sigaltstack(nullptr, &now);
    return now;
}

bool has_alternate_stack() { return !(alternate_stack().ss_flags & SS_DISABLE); }

// A crash stack serves one piece of work; a thread that goes on (the run's
// own, after a case) has its earlier alternate stack back, or none, and never
// keeps one that another thread may be given next.
TEST(CrashStack, GivesTheThreadItsEarlierAlternateStackBack) {
    const stack_t before_test = alternate_stack();  // a sanitizer may have set one
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ASSERT_EQ(::sigaltstack(&off, nullptr), 0);
    {
        platform::CrashStack crash_stack;
        EXPECT_TRUE(has_alternate_stack());
    }
    EXPECT_FALSE(has_alternate_stack());

    std::vector<char> own(1 << 16);
    stack_t mine{};
    mine.ss_sp = own.data();
    mine.ss_size = own.size();
    ASSERT_EQ(::sigaltstack(&mine, nullptr), 0);
    {
        platform::CrashStack crash_stack;
        EXPECT_NE(alternate_stack().ss_sp, own.data());
    }
    EXPECT_EQ(alternate_stack().ss_sp, own.data());
    EXPECT_EQ(alternate_stack().ss_size, own.size());
    ::sigaltstack(&before_test, nullptr);
}

}  // namespace
