// The hand-off between a run in the isolation mode and the child processes
// that run its cases, one case each (the parent's side is
// process_executor.cpp, the child's isolated_child.cpp). It travels at the
// head of the child's command line, before the run's own arguments:
//
//   PROGRAM --testrun-isolated-case REPORT PARENT NAME [--testrun-run-seed=SEED] [the run's arguments]
//
// REPORT names the inherited pipe on which the child hands back its record
// (case_record.h), PARENT is the run's process id, NAME the case's name as
// bytes, SEED what runner::run_seed() gives the case (default_run_seed
// without it). Nothing of it is in the environment, so a program that the case
// launches (this same suite, say) runs its own selection, not the case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/options.h"

namespace runner {

// The argument that opens the hand-off; recognised only as the first one,
// and listed in no help text.
inline constexpr std::string_view hand_off_argument = "--testrun-isolated-case";

// The child's arguments after its program path: the hand-off, then the
// run's arguments as the run got them (without its program path).
std::vector<std::string> child_arguments(const IsolatedCaseRequest& request, std::span<const std::string> run_args);

// A hand-off read from the head of a command line, and the command line
// without it.
struct HandOff {
    IsolatedCaseRequest request;
    std::vector<std::string> args;  // the program path, then the run's arguments
};

// The hand-off at the head of `args` (the program path first); nullopt when
// there is none; an error text when it is there but incomplete or malformed.
std::variant<std::nullopt_t, HandOff, std::string> read_hand_off(std::span<const std::string> args);

// A child that the fork server forks learns its case from the launch's own
// text instead (platform/fork_server.h): the run's seed, a space, and the
// case's name as bytes, since the server forked before the run chose its
// seed.
std::string fork_launch_text(std::string_view name, std::uint64_t seed);

// The request of a child that the fork server forked for the launch `text`,
// with its report pipe and the process it ends with. A text without a seed
// is taken whole as the name (the seed is then default_run_seed).
IsolatedCaseRequest read_fork_launch(std::string text, std::string report, std::uint64_t parent);

}  // namespace runner
