/*
 * Carries a case's request from a run to its child in two forms: an argument list for a child with
 * its own command line, and a single text for a forked one. Each form has a writer and a reader
 * that agree only by position, so a change to the fields must be made in both. Nothing is kept
 * between calls.
 */
#include "runner/isolation.h"

#include "runner/run_seed.h"
#include "runner/settings.h"

namespace runner {

namespace {

// The hand-off's own arguments after its first: report, parent, name; then,
// optionally, the run's seed.
constexpr std::size_t hand_off_fields = 3;
constexpr std::string_view seed_prefix = "--testrun-run-seed=";

}  // namespace

std::vector<std::string> child_arguments(const IsolatedCaseRequest& request, std::span<const std::string> run_args) {
    // The seed is written even when it is the default, so a run argument that starts with the same
    // prefix is never read as the hand-off's.
    std::vector<std::string> args{std::string(hand_off_argument), request.report, std::to_string(request.parent),
                                  request.name, std::string(seed_prefix) + std::to_string(request.seed)};
    args.insert(args.end(), run_args.begin(), run_args.end());
    return args;
}

std::variant<std::nullopt_t, HandOff, std::string> read_hand_off(std::span<const std::string> args) {
    if (args.size() < 2 || args[1] != hand_off_argument) return std::nullopt;
    // At least five entries are needed, which keeps args[2] to args[4] in bounds below.
    if (args.size() < 2 + hand_off_fields)
        return std::string(hand_off_argument) + " takes a report pipe, the run's process id and a test name";
    auto parent = parse_unsigned(args[3]);
    if (!std::holds_alternative<std::uint64_t>(parent) || std::get<std::uint64_t>(parent) == 0)
        return std::string(hand_off_argument) + ": the run's process id is `" + args[3] + "`, should be a positive number";
    HandOff hand_off{IsolatedCaseRequest{args[4], args[2], std::get<std::uint64_t>(parent), default_run_seed}, {args[0]}};
    std::size_t run_args = 2 + hand_off_fields;
    if (run_args < args.size() && std::string_view(args[run_args]).starts_with(seed_prefix)) {
        const std::string text = args[run_args].substr(seed_prefix.size());
        auto seed = parse_unsigned(text);
        if (!std::holds_alternative<std::uint64_t>(seed))
            return std::string(hand_off_argument) + ": the run's seed is `" + text + "`, should be a number";
        hand_off.request.seed = std::get<std::uint64_t>(seed);
        ++run_args;
    }
    // Copying starts at index 6 after a seed, otherwise at 5; with nothing left, only the program
    // path remains.
    hand_off.args.insert(hand_off.args.end(), args.begin() + static_cast<std::ptrdiff_t>(run_args), args.end());
    return hand_off;
}

std::string fork_launch_text(std::string_view name, std::uint64_t seed) {
    return std::to_string(seed) + " " + std::string(name);
}

IsolatedCaseRequest read_fork_launch(std::string text, std::string report, std::uint64_t parent) {
    IsolatedCaseRequest request{std::move(text), std::move(report), parent, default_run_seed};
    // Only the first space splits, so a name may hold spaces: "7 adds two" gives seed 7 and name
    // "adds two".
    if (auto space = request.name.find(' '); space != std::string::npos) {
        if (auto seed = parse_unsigned(std::string_view(request.name).substr(0, space));
            std::holds_alternative<std::uint64_t>(seed)) {
            request.seed = std::get<std::uint64_t>(seed);
            request.name.erase(0, space + 1);
        }
    }
    return request;
}

}  // namespace runner
