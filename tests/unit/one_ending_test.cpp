// Only the ending's owner (runner/shutdown.cpp) ends the process: every
// other part of the runner hands over to it, so that no ending skips the
// reports, the report files or the clean-ups. A call that ends the process
// anywhere else in the runner is a second ending.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(OneEnding, OnlyTheEndingsOwnerEndsTheProcess) {
    const std::regex ends_the_process(
        R"((^|[^A-Za-z0-9_])(std::)?(exit|_exit|_Exit|quick_exit|abort|end_process|die_of|TerminateProcess)\s*\()");
    // A terminate handler must not return: it aborts as std::terminate
    // would, and the crash handler takes the abort to the ending.
    const std::pair<std::string, std::string> allowed[] = {{"case_context.cpp", "std::abort();"}};
    std::size_t files = 0;
    // Every folder of the runner: its reports and its public part too.
    for (const auto& entry : fs::recursive_directory_iterator(RUNNER_SOURCE_DIR)) {
        const std::string name = entry.path().lexically_relative(RUNNER_SOURCE_DIR).generic_string();
        if (entry.path().extension() != ".cpp" || name.starts_with("shutdown")) continue;
        ++files;
        std::ifstream in(entry.path());
        std::size_t number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const std::string code = line.substr(0, line.find("//"));
            if (!std::regex_search(code, ends_the_process)) continue;
            bool is_allowed = false;
            for (const auto& [file, call] : allowed) is_allowed = is_allowed || (name == file && code.find(call) != std::string::npos);
            EXPECT_TRUE(is_allowed) << name << ":" << number << " ends the process: " << line;
        }
    }
    EXPECT_GT(files, 10u) << "the runner's sources were not found in " << RUNNER_SOURCE_DIR;
}

}  // namespace
