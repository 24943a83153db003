#include "runner/cli.h"

#include <vector>

#include "runner/option_table.h"

namespace runner {

namespace {

constexpr std::size_t option_count = option_table.size();

std::optional<std::size_t> find_long(std::string_view name) {
    for (std::size_t i = 0; i < option_count; ++i)
        if (!option_table[i].long_name.empty() && option_table[i].long_name == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> find_short(char letter) {
    for (std::size_t i = 0; i < option_count; ++i)
        if (option_table[i].short_name == letter) return i;
    return std::nullopt;
}

// What the grammar makes of the argument list: every value given per option
// (a flag records an empty value per occurrence) and the free arguments.
// Options are named by table index (option_index), checked at compile time.
struct Matches {
    std::array<std::vector<std::string>, option_count> values;
    std::vector<std::string> free;

    bool present(std::size_t option) const { return !values[option].empty(); }
    std::optional<std::string> value(std::size_t option) const {
        const auto& v = values[option];
        if (v.empty()) return std::nullopt;
        return v.front();
    }
};

// The setting that option `option` overrides.
constexpr std::string_view setting_of(std::size_t option) { return option_table[option].setting; }

std::variant<Matches, UsageError> split_arguments(std::span<const std::string> args) {
    Matches m;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            m.free.insert(m.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.size() <= 1 || arg[0] != '-') {
            m.free.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            std::string_view body = std::string_view(arg).substr(2);
            std::string_view name = body;
            std::optional<std::string> inline_value;
            if (auto eq = body.find('='); eq != std::string_view::npos) {
                name = body.substr(0, eq);
                inline_value = std::string(body.substr(eq + 1));
            }
            auto index = find_long(name);
            if (!index) return UsageError{"Unrecognized option: '" + std::string(name) + "'"};
            const OptionSpec& option = option_table[*index];
            if (option.kind == OptionSpec::Kind::flag) {
                if (inline_value) return UsageError{"Option '" + std::string(name) + "' does not take an argument"};
                m.values[*index].emplace_back();
            } else if (inline_value) {
                m.values[*index].push_back(*inline_value);
            } else if (i + 1 < args.size()) {
                m.values[*index].push_back(args[++i]);
            } else {
                return UsageError{"Argument to option '" + std::string(name) + "' missing"};
            }
            continue;
        }
        for (std::size_t j = 1; j < arg.size(); ++j) {
            char letter = arg[j];
            auto index = find_short(letter);
            if (!index) return UsageError{"Unrecognized option: '" + std::string(1, letter) + "'"};
            if (option_table[*index].kind == OptionSpec::Kind::flag) {
                m.values[*index].emplace_back();
                continue;
            }
            if (j + 1 < arg.size()) {
                m.values[*index].push_back(arg.substr(j + 1));
            } else if (i + 1 < args.size()) {
                m.values[*index].push_back(args[++i]);
            } else {
                return UsageError{"Argument to option '" + std::string(1, letter) + "' missing"};
            }
            break;
        }
    }
    for (std::size_t i = 0; i < option_count; ++i) {
        if (option_table[i].kind != OptionSpec::Kind::repeatable_value && m.values[i].size() > 1)
            return UsageError{"Option '" + std::string(option_table[i].display_name()) + "' given more than once"};
    }
    return m;
}

std::string experimental_refusal(std::string_view what, std::string_view name) {
    return "The \"" + std::string(name) + "\" " + std::string(what) + " is only accepted by an experimental build with -" +
           experimental_letter + " " + std::string(experimental_value);
}

// Reads one "WARN,CRITICAL" threshold setting; nullopt leaves the default.
std::variant<std::optional<TimeThreshold>, SettingError> read_threshold(const SettingGetter& settings,
                                                                        std::string_view name) {
    auto text = settings(name);
    if (!text) return std::optional<TimeThreshold>{};
    auto comma = text->find(',');
    if (comma == std::string::npos)
        return SettingError{"Duration variable " + std::string(name) +
                            " expected to have 2 numbers separated by comma, but got " + *text};
    std::uint64_t parts[2];
    std::string_view pieces[2] = {std::string_view(*text).substr(0, comma), std::string_view(*text).substr(comma + 1)};
    for (int k = 0; k < 2; ++k) {
        auto parsed = parse_unsigned(pieces[k]);
        if (std::holds_alternative<std::string>(parsed))
            return SettingError{"Duration value in variable " + std::string(name) + " is expected to be a number, but got " +
                                std::string(pieces[k])};
        parts[k] = std::get<std::uint64_t>(parsed);
    }
    if (parts[0] > parts[1]) return SettingError{"Test execution warn time should be less or equal to the critical time"};
    return std::optional<TimeThreshold>{TimeThreshold{std::chrono::milliseconds(parts[0]), std::chrono::milliseconds(parts[1])}};
}

// The shard settings: our own pair, else the build-system convention. Both
// or neither of a pair must be set.
std::variant<std::optional<Shard>, SettingError> read_shard(const SettingGetter& settings) {
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {setting::total_shards, setting::shard_index},
        {setting::convention::total_shards, setting::convention::shard_index}};
    for (auto [total_name, index_name] : pairs) {
        auto total_text = settings(total_name);
        auto index_text = settings(index_name);
        if (!total_text && !index_text) continue;
        if (!total_text) return SettingError{std::string(index_name) + " is set, but " + std::string(total_name) + " is not."};
        if (!index_text) return SettingError{std::string(total_name) + " is set, but " + std::string(index_name) + " is not."};
        auto total = parse_unsigned(*total_text);
        if (!std::holds_alternative<std::uint64_t>(total) || std::get<std::uint64_t>(total) == 0)
            return SettingError{std::string(total_name) + " is `" + *total_text + "`, should be a positive integer."};
        auto index = parse_unsigned(*index_text);
        if (!std::holds_alternative<std::uint64_t>(index) || std::get<std::uint64_t>(index) >= std::get<std::uint64_t>(total))
            return SettingError{std::string(index_name) + " is `" + *index_text + "`, should be a number below " +
                                std::string(total_name) + " (" + *total_text + ")."};
        return std::optional<Shard>{Shard{static_cast<std::size_t>(std::get<std::uint64_t>(index)),
                                          static_cast<std::size_t>(std::get<std::uint64_t>(total))}};
    }
    return std::optional<Shard>{};
}

// Isolation, time limits and retries, each a setting of its own.
std::optional<SettingError> read_isolation(const SettingGetter& settings, bool forced_in_process, RunOptions& o) {
    if (auto isolate = settings(setting::isolate)) {
        if (*isolate != "0" && *isolate != "1")
            return SettingError{std::string(setting::isolate) + " is `" + *isolate + "`, should be 0 or 1."};
        o.isolate = *isolate == "1" && !forced_in_process;
    }
    if (auto timeout = settings(setting::timeout)) {
        auto seconds = parse_unsigned(*timeout);
        if (!std::holds_alternative<std::uint64_t>(seconds) || std::get<std::uint64_t>(seconds) == 0 ||
            std::get<std::uint64_t>(seconds) > 1'000'000'000)
            return SettingError{std::string(setting::timeout) + " is `" + *timeout +
                                "`, should be a positive number of seconds."};
        o.case_timeout = std::chrono::seconds(std::get<std::uint64_t>(seconds));
    }
    if (auto retries = settings(setting::retries)) {
        auto count = parse_unsigned(*retries);
        if (!std::holds_alternative<std::uint64_t>(count) || std::get<std::uint64_t>(count) > 1000)
            return SettingError{std::string(setting::retries) + " is `" + *retries +
                                "`, should be a number of retries from 0 to 1000."};
        o.retries = static_cast<unsigned>(std::get<std::uint64_t>(count));
    }
    return std::nullopt;
}

// A setting that counts only when it is set to a non-empty value.
std::optional<std::string> non_empty(const SettingGetter& settings, std::string_view name) {
    auto value = settings(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Our own setting, else the build system's target, else the program's file
// name without a Windows ".exe" (so that both builds of a suite share a name).
std::string suite_name(std::string_view program, const SettingGetter& settings) {
    if (auto name = non_empty(settings, setting::suite_name)) return *name;
    if (auto name = non_empty(settings, setting::convention::test_target)) return *name;
    std::string_view file = program.substr(program.find_last_of("/\\") + 1);
    if (file.size() > 4) {
        std::string extension(file.substr(file.size() - 4));
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == ".exe") file.remove_suffix(4);
    }
    return file.empty() ? std::string("tests") : std::string(file);
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args, const SettingGetter& settings) {
    auto split = split_arguments(args);
    if (auto* error = std::get_if<UsageError>(&split)) return *error;
    const Matches& m = std::get<Matches>(split);

    if (m.present(option_index("help"))) return HelpRequested{help_text(args.empty() ? std::string_view() : args[0])};

    RunOptions o;
    bool experimental = false;
    if (auto feature = m.values[short_option_index(experimental_letter)]; !feature.empty()) {
        if (!settings(setting::experimental))
            return UsageError{"the option `" + std::string(1, experimental_letter) +
                              "` is only accepted by an experimental build (set " + std::string(setting::experimental) +
                              ")"};
        if (feature.front() != experimental_value)
            return UsageError{"unknown experimental feature `" + feature.front() + "`: `-" + experimental_letter +
                              "` accepts only `" + std::string(experimental_value) + "`"};
        experimental = true;
    }

    if (!experimental) {
        for (std::size_t i = 0; i < option_count; ++i) {
            const OptionSpec& option = option_table[i];
            if (option.experimental && m.present(i))
                return UsageError{experimental_refusal(option.kind == OptionSpec::Kind::flag ? "flag" : "option",
                                                       option.display_name())};
        }
    }
    o.force_run_in_process = m.present(option_index("force-run-in-process"));
    o.exclude_should_panic = m.present(option_index("exclude-should-panic"));
    // The build system's switch needs no experimental switch: it cannot know
    // of ours. It can only turn fail fast on, as the option does.
    o.fail_fast = m.present(option_index("fail-fast")) || settings(setting::convention::fail_fast) == "1";

    if (m.present(option_index("report-time")) || m.present(option_index("ensure-time"))) {
        TimeOptions time;
        time.error_on_excess = m.present(option_index("ensure-time"));
        std::pair<std::string_view, TimeThreshold*> kinds[] = {{setting::time_unit, &time.unit},
                                                               {setting::time_integration, &time.integration},
                                                               {setting::time_doc_example, &time.doc_example}};
        for (auto [name, target] : kinds) {
            auto read = read_threshold(settings, name);
            if (auto* error = std::get_if<SettingError>(&read)) return *error;
            if (auto value = std::get<0>(read)) *target = *value;
        }
        o.time = time;
    }

    constexpr std::size_t shuffle = option_index("shuffle");
    if (m.present(shuffle)) {
        o.shuffle = true;
    } else if (experimental) {
        auto value = settings(setting_of(shuffle));
        o.shuffle = value && *value != "0";
    }

    constexpr std::size_t shuffle_seed = option_index("shuffle-seed");
    if (auto seed = m.value(shuffle_seed)) {
        auto parsed = parse_unsigned(*seed);
        if (auto* error = std::get_if<std::string>(&parsed))
            return UsageError{"argument for --shuffle-seed must be a number (error: " + *error + ")"};
        o.shuffle_seed = std::get<std::uint64_t>(parsed);
    } else if (experimental) {
        if (auto value = settings(setting_of(shuffle_seed))) {
            auto parsed = parse_unsigned(*value);
            if (std::holds_alternative<std::string>(parsed))
                return SettingError{std::string(setting_of(shuffle_seed)) + " is `" + *value + "`, should be a number."};
            o.shuffle_seed = std::get<std::uint64_t>(parsed);
        }
    }

    bool quiet = m.present(option_index("quiet"));
    o.exact = m.present(option_index("exact"));
    o.list = m.present(option_index("list"));
    o.skip = m.values[option_index("skip")];
    o.run_benchmarks = m.present(option_index("bench"));
    o.run_tests = !o.run_benchmarks || m.present(option_index("test"));
    o.logfile = m.value(option_index("logfile"));

    bool include_ignored = m.present(option_index("include-ignored"));
    bool ignored = m.present(option_index("ignored"));
    if (include_ignored && ignored) return UsageError{"the options --include-ignored and --ignored are mutually exclusive"};
    o.ignored = include_ignored ? IgnoredMode::run_all : ignored ? IgnoredMode::ignored_only : IgnoredMode::non_ignored_only;

    // Filters on the command line replace the build system's one.
    o.filters = m.free;
    if (auto only = non_empty(settings, setting::convention::test_only); only && o.filters.empty())
        o.filters.push_back(*only);

    constexpr std::size_t no_capture = option_index("no-capture");
    if (m.present(option_index("nocapture")) || m.present(no_capture)) {
        o.no_capture = true;
    } else {
        auto value = settings(setting_of(no_capture));
        o.no_capture = value && *value != "0";
    }

    if (auto threads = m.value(option_index("test-threads"))) {
        auto parsed = parse_unsigned(*threads);
        if (auto* error = std::get_if<std::string>(&parsed))
            return UsageError{"argument for --test-threads must be a number > 0 (error: " + *error + ")"};
        if (std::get<std::uint64_t>(parsed) == 0) return UsageError{"argument for --test-threads must not be 0"};
        o.test_threads = static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
    }

    if (auto color = m.value(option_index("color"))) {
        if (*color == "auto") o.color = ColorMode::auto_detect;
        else if (*color == "always") o.color = ColorMode::always;
        else if (*color == "never") o.color = ColorMode::never;
        else return UsageError{"argument for --color must be auto, always, or never (was " + *color + ")"};
    }

    if (auto format = m.value(option_index("format"))) {
        if (*format == "pretty") o.format = Format::pretty;
        else if (*format == "terse") o.format = Format::terse;
        else if (*format == "json" || *format == "junit") {
            if (!experimental) return UsageError{experimental_refusal("format", *format)};
            o.format = *format == "json" ? Format::json : Format::junit;
        } else {
            return UsageError{"argument for --format must be pretty, terse, json or junit (was " + *format + ")"};
        }
    } else {
        o.format = quiet ? Format::terse : Format::pretty;
    }

    o.show_output = m.present(option_index("show-output"));

    auto shard = read_shard(settings);
    if (auto* error = std::get_if<SettingError>(&shard)) return *error;
    o.shard = std::get<0>(shard);
    o.shard_status_file = settings(setting::convention::shard_status_file);
    o.suite_name = suite_name(args.empty() ? std::string_view() : std::string_view(args[0]), settings);
    if (auto error = read_isolation(settings, o.force_run_in_process, o)) return *error;

    ParsedOptions result{std::move(o), std::nullopt};
    if (result.options.logfile) result.warning = "warning: `--logfile` is deprecated";
    return result;
}

}  // namespace runner
