// Launching a program with captured output: the process runner of the cases.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/support/io_error.h"

namespace support {

// A program, its arguments, and environment overrides on top of the test
// process's own environment (a variable set again replaces its value).
class Command {
public:
    explicit Command(std::filesystem::path program) : program_(std::move(program)) {}

    Command& arg(std::string value) {
        args_.push_back(std::move(value));
        return *this;
    }
    Command& env(std::string name, std::string value);

    const std::filesystem::path& program() const { return program_; }
    const std::vector<std::string>& args() const { return args_; }
    const std::vector<std::pair<std::string, std::string>>& env_overrides() const { return env_; }

private:
    std::filesystem::path program_;
    std::vector<std::string> args_;
    std::vector<std::pair<std::string, std::string>> env_;
};

struct CommandResult {
    // The exit status; a process ended by signal N reports -N.
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
    long peak_rss_kib = 0;  // the program's peak resident memory
    // The program ran past its deadline and was ended (run with a deadline).
    bool timed_out = false;
};

// Runs the command to its end without a time limit: standard input is a
// pipe closed at once, both output streams are read to their end while the
// program runs. A program that cannot be started is an error.
std::variant<CommandResult, IoError> run(const Command& command);

// The same for the runner's own tests, which must fail in seconds, not
// hang, when the program does not end: past `deadline` the program and its
// process group are ended at once, `timed_out` is set, and what it wrote
// until then is kept.
std::variant<CommandResult, IoError> run(const Command& command, std::chrono::milliseconds deadline);

}  // namespace support
