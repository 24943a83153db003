// The command line and environment block that launches on Windows build;
// the rules are the C runtime's, so they are checked here on every platform.
#include <gtest/gtest.h>

#include <iterator>

#include "platform/windows_command_line.h"

namespace {

using namespace platform::windows;

TEST(WindowsCommandLine, QuotesAsTheRuntimeSplits) {
    struct {
        const wchar_t* argument;
        const wchar_t* quoted;
    } cases[] = {
        {L"plain", L"plain"},
        {L"", L"\"\""},                                  // an empty argument must still count
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir\\", L"C:\\dir\\"},                    // backslashes alone stay as they are
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},        // doubled before the closing quote
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},            // and before an escaped quote
        {L"\x00e9t\x00e9 \x4e2d", L"\"\x00e9t\x00e9 \x4e2d\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(command_line(L"C:\\Program Files\\vesk.exe", {L"poll", L"", L"a b"}),
              L"\"C:\\Program Files\\vesk.exe\" poll \"\" \"a b\"");
}

TEST(WindowsCommandLine, EnvironmentBlockOverridesWithoutRegardToCase) {
    std::wstring block = environment_block({L"Path=C:\\bin", L"HOME=C:\\old", L"=C:=C:\\dir", L"zeta=1"},
                                           {{L"home", L"C:\\h\x00fc"}, {L"QEL_HOME", L"C:\\q"}});
    const wchar_t expected[] = L"=C:=C:\\dir\0home=C:\\h\x00fc\0Path=C:\\bin\0QEL_HOME=C:\\q\0zeta=1\0";
    EXPECT_EQ(block, std::wstring(expected, std::size(expected)));  // the literal's own NUL ends the block
}

}  // namespace
