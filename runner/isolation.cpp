#include "runner/isolation.h"

#include "runner/settings.h"

namespace runner {

namespace {

// The hand-off's own arguments after its first: report, parent, name.
constexpr std::size_t hand_off_fields = 3;

}  // namespace

std::vector<std::string> child_arguments(const IsolatedCaseRequest& request, std::span<const std::string> run_args) {
    std::vector<std::string> args{std::string(hand_off_argument), request.report, std::to_string(request.parent),
                                  request.name};
    args.insert(args.end(), run_args.begin(), run_args.end());
    return args;
}

std::variant<std::nullopt_t, HandOff, std::string> read_hand_off(std::span<const std::string> args) {
    if (args.size() < 2 || args[1] != hand_off_argument) return std::nullopt;
    if (args.size() < 2 + hand_off_fields)
        return std::string(hand_off_argument) + " takes a report pipe, the run's process id and a test name";
    auto parent = parse_unsigned(args[3]);
    if (!std::holds_alternative<std::uint64_t>(parent) || std::get<std::uint64_t>(parent) == 0)
        return std::string(hand_off_argument) + ": the run's process id is `" + args[3] + "`, should be a positive number";
    HandOff hand_off{IsolatedCaseRequest{args[4], args[2], std::get<std::uint64_t>(parent)}, {args[0]}};
    hand_off.args.insert(hand_off.args.end(), args.begin() + 2 + hand_off_fields, args.end());
    return hand_off;
}

}  // namespace runner
