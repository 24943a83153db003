/*
 * Fetches environment variables and program arguments through the wide-character Windows
 * interfaces and hands them out as UTF-8, so the result does not depend on the process's code
 * page.
 */
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const wchar_t* value = ::_wgetenv(to_utf16(name).c_str());
    if (!value) return std::nullopt;
    return to_utf8(value);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Falls back to the narrow arguments, program name included.
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace platform
