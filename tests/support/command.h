// Launching a program with captured output: the process runner of the cases.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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
    // The program (and what it started in its process group) is ended once
    // it has run this long, so that a test of a program that hangs fails in
    // seconds instead of waiting for its own global timeout.
    Command& deadline(std::chrono::seconds limit) {
        deadline_ = limit;
        return *this;
    }

    const std::filesystem::path& program() const { return program_; }
    const std::vector<std::string>& args() const { return args_; }
    const std::vector<std::pair<std::string, std::string>>& env_overrides() const { return env_; }
    const std::optional<std::chrono::seconds>& deadline() const { return deadline_; }

private:
    std::filesystem::path program_;
    std::vector<std::string> args_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::optional<std::chrono::seconds> deadline_;
};

struct CommandResult {
    // The exit status; a process ended by signal N reports -N.
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
    long peak_rss_kib = 0;  // the program's peak resident memory
    bool timed_out = false;  // ended at the command's deadline
};

// Runs the command to its end, or to its deadline when it has one: standard
// input is a pipe closed at once, both output streams are read to their end
// while the program runs. A program that cannot be started is an error.
std::variant<CommandResult, IoError> run(const Command& command);

}  // namespace support
