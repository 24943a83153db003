// Running a program on a terminal of its own (a pseudo-terminal), for the
// tests of what a run shows on a terminal: its standard input, output and
// error are the terminal, which has the width given, and everything it
// writes there is kept as the bytes that reached the terminal (the line
// discipline's newline translation included). POSIX only.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/command.h"

namespace support {

struct TerminalRun {
    std::int32_t exit_code = 0;  // a process ended by signal N reports -N
    std::string bytes;           // what it wrote to the terminal
    bool timed_out = false;      // ended at the deadline
    bool typed = false;          // the keys asked for were typed
};

// Keys that a person types once the program has written `after` (a Ctrl-C
// is "\x03": the terminal echoes it as "^C" and interrupts the program).
struct Typing {
    std::string after;
    std::string keys;
};

// Runs `command` on a new terminal of `columns` columns and 50 rows, with
// the test's environment less the variables named in `unset` (and then the
// command's own overrides), typing `typing` when it is given. Past
// `deadline` the program's process group is ended at once and `timed_out`
// is set.
std::variant<TerminalRun, std::string> run_on_terminal(const Command& command, std::size_t columns,
                                                       std::chrono::milliseconds deadline,
                                                       const std::vector<std::string>& unset = {},
                                                       const std::optional<Typing>& typing = std::nullopt);

}  // namespace support
