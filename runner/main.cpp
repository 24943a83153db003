#include "runner/run_main.h"

#include "runner/case_attributes.h"
#include "runner/case_context.h"
#include "runner/cli.h"
#include "runner/report/formats.h"
#include "runner/report/output.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "runner/registry.h"
#include "runner/guarded_run.h"
#include "runner/isolated_child.h"
#include "runner/process_executor.h"
#include "runner/run.h"

namespace runner {

namespace {

using shutdown::print_error;

// Automatic colour also respects the common conventions against it: a
// non-empty NO_COLOR, and a terminal that calls itself dumb.
bool use_color(const RunOptions& options) {
    if (format_row(options.format).machine_readable) return false;
    if (options.color == ColorMode::always) return true;
    if (options.color != ColorMode::auto_detect || options.no_capture) return false;
    if (options.no_color || options.dumb_terminal) return false;
    return platform::is_terminal(platform::stdout_fd);
}

// Lists the cases on `stdout_fd`, or in the listing file that discovery
// named, which this opens and closes: what the program itself printed
// before it handed over (a main of its own) then stays out of the listing.
// Returns the process's status.
int list(const RunOptions& options, std::span<const TestCase> table, int stdout_fd) {
    const std::optional<std::string>& file =
        options.discovery_listing ? options.discovery_listing->file : std::optional<std::string>();
    int fd = stdout_fd;
    if (file) {
        int error = 0;
        fd = platform::open_for_writing(*file, error);
        if (fd < 0) {
            print_error("error: cannot write the listing file " + *file + ": " + platform::os_error_text(error));
            return 101;
        }
    }
    struct Closed {
        int fd;
        ~Closed() {
            if (fd >= 0) platform::close_fd(fd);
        }
    } closed{file ? fd : -1};
    try {
        Output out(fd, false);
        for (const std::string& note : list_cases(options, table, out)) print_error(note);
        return 0;
    } catch (const OutputError& e) {
        print_error("error: io error when listing tests: " + std::string(e.what()));
        return 101;
    } catch (const RunStop& e) {
        print_error(e.what());
        return 101;
    }
}

}  // namespace

std::string check_table(std::span<const TestCase> table) {
    // A table built at run time has its tags and groups checked here, as
    // the attributes check them when a registration is compiled.
    for (const TestCase& desc : table) {
        if (desc.tag_count != 0 && desc.tags == nullptr)
            return "case '" + std::string(desc.name) + "' has " + std::to_string(desc.tag_count) + " tags and no list of them";
        for (std::string_view tag : tags_of(desc))
            if (!is_valid_tag(tag))
                return "case '" + std::string(desc.name) + "' has the tag '" + std::string(tag) +
                       "'; a tag is letters, digits, '_', '-' or '.'";
        if (!desc.exclusive_group.empty() && !is_valid_tag(desc.exclusive_group))
            return "case '" + std::string(desc.name) + "' has the exclusive group '" +
                   std::string(desc.exclusive_group) + "'; a group's name is letters, digits, '_', '-' or '.'";
    }
    for (const TestCase& desc : table) {
        if (!desc.body.has_function()) return "case '" + std::string(desc.name) + "' has no body";
        if (desc.time_limit_seconds > max_time_limit_seconds)
            return "case '" + std::string(desc.name) + "' has a time limit of " + std::to_string(desc.time_limit_seconds) +
                   " s; a time limit is 1 to " + std::to_string(max_time_limit_seconds) + " s";
    }
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].name == table[i].name) return "case table names '" + std::string(table[i].name) + "' twice";
        if (table[i - 1].name > table[i].name)
            return "case table is not sorted by name: '" + std::string(table[i - 1].name) + "' stands before '" +
                   std::string(table[i].name) + "'";
    }
    return {};
}

int run_main(std::span<const std::string> args, std::span<const TestCase> table, const SettingGetter& settings,
             const RunLimits& limits) {
    // A report must never go into a file that took the place of a closed
    // standard output; a closed one is an output error like any other.
    const unsigned closed = platform::occupy_closed_standard_descriptors();
    const int stdout_fd = closed & (1u << platform::stdout_fd) ? -1 : platform::stdout_fd;

    if (std::string problem = check_table(table); !problem.empty()) {
        print_error("error: " + problem);
        return 101;
    }
    set_thread_display_name("main");

    CommandLine command_line = parse_command_line(args, settings);
    if (auto* help = std::get_if<HelpRequested>(&command_line)) {
        try {
            Output out(stdout_fd, false);
            out.write(help->text);
            out.flush();
            return 0;
        } catch (const OutputError& e) {
            print_error("error: io error when writing the help text: " + std::string(e.what()));
            return 101;
        }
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
    // A child of the isolation mode runs its one case and nothing else; what
    // the run's command line warns of, the run said already.
    if (options.isolated_case) return run_isolated_child(*options.isolated_case, options, table);

    // Before the run starts any thread: the guard then waits for the run's
    // process, and the rest happens there.
    if (std::optional<int> status = guard_discovered_run(options, table)) return *status;

    // Before the run starts any thread, and before it writes anything that
    // a case's process would inherit; in a process that the server forks,
    // the rest of the run does not happen.
    ForkServerStart fork_server = start_fork_server(options, table);
    if (auto* request = std::get_if<IsolatedCaseRequest>(&fork_server)) return run_isolated_child(*request, options, table);
    if (parsed.warning) shutdown::print_unterminated(*parsed.warning);

    // A reader that goes away, or a file-size limit, must give a write
    // error, not end the process.
    platform::catch_write_signals();

    if (options.list) return list(options, table, stdout_fd);

    // Interrupts, exits in cases and crashes during the run, and while
    // abandoned cases get their grace period, end through the run's scope.
    shutdown::RunScope scope;
    if (const auto& error = scope.watch_error())
        print_error("warning: interrupts and crashes end the run at once: cannot watch for them (" + *error + ")");
    RunEnd end;
    try {
        Output out(stdout_fd, use_color(options));
        auto* server = std::get_if<std::shared_ptr<platform::ForkServer>>(&fork_server);
        end = run_cases(args, options, limits, table, out, scope, server ? *server : nullptr);
    } catch (const OutputError& e) {
        end.status = 101;
        end.errors = {"error: io error when listing tests: " + std::string(e.what())};
    } catch (const RunStop& e) {
        end.status = 101;
        end.errors = {e.what()};
    }
    return scope.finish(std::move(end));
}

int test_main(int argc, char** argv, std::span<const TestCase> table, const RunLimits& limits) {
    return run_main(platform::program_arguments(argc, argv), table, process_settings(), limits);
}

int test_main(int argc, char** argv, std::span<const TestCase> table) { return test_main(argc, argv, table, RunLimits{}); }

int test_main(int argc, char** argv) {
    if (const std::vector<std::string> made_none = registrations_that_made_none(); !made_none.empty()) {
        for (const std::string& problem : made_none) print_error("error: " + problem);
        return 101;
    }
    std::vector<const TestCase*> registered = registered_cases();
    if (std::string problem = sort_registered_cases(registered); !problem.empty()) {
        print_error("error: " + problem);
        return 101;
    }
    std::vector<TestCase> table;
    table.reserve(registered.size());
    for (const TestCase* desc : registered) table.push_back(*desc);
    return test_main(argc, argv, table);
}

}  // namespace runner
