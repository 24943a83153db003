#include "runner/main.h"

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "runner/cli.h"
#include "runner/failure.h"
#include "runner/output.h"
#include "runner/run.h"

namespace runner {

namespace {

void print_error(std::string_view text) { write_all(STDERR_FILENO, std::string(text) + "\n"); }

}  // namespace

std::string check_table(std::span<const TestCase> table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].name == table[i].name) return "case table names '" + std::string(table[i].name) + "' twice";
        if (table[i - 1].name > table[i].name)
            return "case table is not sorted by name: '" + std::string(table[i - 1].name) + "' stands before '" +
                   std::string(table[i].name) + "'";
    }
    return {};
}

int run_main(std::span<const std::string> args, std::span<const TestCase> table, const SettingGetter& settings) {
    if (std::string problem = check_table(table); !problem.empty()) {
        print_error("error: " + problem);
        return 101;
    }
    set_thread_display_name("main");

    CommandLine command_line = parse_command_line(args, settings);
    if (auto* help = std::get_if<HelpRequested>(&command_line)) {
        return write_all(STDOUT_FILENO, help->text) == 0 ? 0 : 101;
    }
    if (auto* error = std::get_if<UsageError>(&command_line)) {
        print_error("error: " + error->message);
        return 101;
    }
    if (auto* error = std::get_if<SettingError>(&command_line)) {
        print_error(error->message);
        return 101;
    }
    const ParsedOptions& parsed = std::get<ParsedOptions>(command_line);
    const RunOptions& options = parsed.options;
    if (parsed.warning) write_all(STDERR_FILENO, *parsed.warning);

    // A reader that goes away must give a write error, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    bool color = options.format != Format::json && options.format != Format::junit &&
                 (options.color == ColorMode::always ||
                  (options.color == ColorMode::auto_detect && !options.no_capture && ::isatty(STDOUT_FILENO)));
    try {
        if (options.list) {
            Output out(STDOUT_FILENO, false);
            list_cases(options, table, out);
            return 0;
        }
        Output out(STDOUT_FILENO, color);
        return run_cases(options, table, settings, out) ? 0 : 101;
    } catch (const OutputError& e) {
        print_error("error: io error when listing tests: " + std::string(e.what()));
        return 101;
    } catch (const RunStop& e) {
        print_error(e.what());
        return 101;
    }
}

int test_main(int argc, char** argv, std::span<const TestCase> table) {
    std::vector<std::string> args(argv, argv + argc);
    return run_main(args, table, process_settings());
}

}  // namespace runner
