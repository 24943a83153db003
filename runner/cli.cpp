#include "runner/cli.h"

#include <limits>
#include <vector>

#include "runner/isolation.h"
#include "runner/name_forms.h"
#include "runner/option_table.h"
#include "runner/text.h"

namespace runner {

namespace {

constexpr std::size_t option_count = option_table.size();

// What the grammar makes of the argument list: every value given per option
// (a flag records an empty value per occurrence) and the free arguments.
// Options are named by table index (option_index), checked at compile time.
struct Matches {
    std::array<std::vector<std::string>, option_count> values;
    std::vector<std::string> free;
    // Where the free arguments after "--" start, when it was given.
    std::optional<std::size_t> after_separator;

    bool present(std::size_t option) const { return !values[option].empty(); }
    std::optional<std::string> value(std::size_t option) const {
        const auto& v = values[option];
        if (v.empty()) return std::nullopt;
        // The front is the only value for every option but a repeatable one, because
        // split_arguments refuses duplicates. Repeatable options are read through `values`
        // directly.
        return v.front();
    }
};

// The environment settings, read in one of two ways.
struct Settings {
    const SettingGetter& getter;

    // As text: absent, or not valid UTF-8, counts as absent. That is the
    // rule of the capture, thread-count, stack, shuffle, time-threshold and
    // experimental settings; the settings in setting::must_be_text are read
    // this way once refuse_undecodable_settings has let them through.
    std::optional<std::string> text(std::string_view name) const {
        auto value = getter(name);
        if (value && !is_valid_utf8(*value)) return std::nullopt;
        return value;
    }
    // The bytes as they are: paths, and names that reports show as lossy
    // UTF-8.
    std::optional<std::string> bytes(std::string_view name) const { return getter(name); }
};

// What every step of the parse reads.
struct Given {
    const Matches& args;
    const Settings& settings;
    std::string_view program;
    bool experimental;  // the experimental switch was given and accepted
};

// Why a step refuses the input.
using Refusal = std::variant<UsageError, SettingError>;

// One step of the parse: it decides some fields of the options, or refuses.
using Step = std::optional<Refusal> (*)(const Given& given, RunOptions& o);

// The setting that option `option` overrides.
constexpr std::string_view setting_of(std::size_t option) { return option_table[option].setting; }

std::variant<Matches, UsageError> split_arguments(std::span<const std::string> args) {
    Matches m;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            m.after_separator = m.free.size();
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
            auto index = find_option(name);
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
            auto index = find_option(letter);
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

// Names both halves of the switch, so that one reading is enough to turn it on.
std::string experimental_refusal(std::string_view what, std::string_view name) {
    const std::string with = "-" + std::string(1, experimental_letter) + " " + std::string(experimental_value);
    return "The \"" + std::string(name) + "\" " + std::string(what) + " is only accepted by an experimental build with " +
           with + " (set " + std::string(setting::experimental) + "=1 and pass " + with + ")";
}

// Reads one "WARN,CRITICAL" threshold setting; nullopt leaves the default.
std::variant<std::optional<TimeThreshold>, SettingError> read_threshold(const Settings& settings,
                                                                        std::string_view name) {
    auto text = settings.text(name);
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
std::variant<std::optional<Shard>, SettingError> read_shard(const Settings& settings) {
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {setting::total_shards, setting::shard_index},
        {setting::convention::total_shards, setting::convention::shard_index}};
    for (auto [total_name, index_name] : pairs) {
        auto total_text = settings.text(total_name);
        auto index_text = settings.text(index_name);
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

// A setting that counts only when it is set to a non-empty value, as its
// bytes.
std::optional<std::string> non_empty(const Settings& settings, std::string_view name) {
    auto value = settings.bytes(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Our own setting, else the build system's target, else the program's file
// name without a Windows ".exe" (so that both builds of a suite share a name).
std::string suite_name(std::string_view program, const Settings& settings) {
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

// The number given to `option`, read as its entry says: any unsigned
// decimal number, or one above 0.
std::variant<std::uint64_t, UsageError> number_value(const OptionSpec& option, const std::string& text) {
    const std::string name = "--" + std::string(option.display_name());
    const bool positive = option.syntax == OptionSpec::Syntax::positive_number;
    auto parsed = parse_unsigned(text);
    if (auto* error = std::get_if<std::string>(&parsed))
        return UsageError{"argument for " + name + " must be a number" + (positive ? " > 0" : "") + " (error: " + *error + ")"};
    // Zero parses as a number, so it needs its own check and gets its own message. Options with
    // plain number syntax accept it.
    if (positive && std::get<std::uint64_t>(parsed) == 0) return UsageError{"argument for " + name + " must not be 0"};
    return std::get<std::uint64_t>(parsed);
}

// "a, b, or c": the choices of `option` as its error message lists them.
std::string choice_list(const OptionSpec& option) {
    std::string list;
    for (std::size_t i = 0; i < option.choices.size(); ++i) {
        // The option's own separator goes before the last choice: with ", or " three choices read
        // "a, b, or c". A single choice gets no separator.
        if (i > 0) list += i + 1 == option.choices.size() ? option.last_choice_separator : ", ";
        list += option.choices[i].name;
    }
    return list;
}

// The enumerator of the choice of `option` that `text` names exactly.
template <class Enum>
std::variant<Enum, UsageError> choice_value(const OptionSpec& option, const std::string& text, bool experimental) {
    for (const Choice& choice : option.choices) {
        if (choice.name != text) continue;
        // The name is matched first, so an experimental choice given without the switch is told
        // what it needs instead of being listed as unknown.
        if (choice.experimental && !experimental) return UsageError{experimental_refusal(option.long_name, text)};
        // The table stores plain values and the cast checks nothing, so the caller must name the
        // enum that this option's entry was written for.
        return static_cast<Enum>(choice.value);
    }
    return UsageError{"argument for --" + std::string(option.display_name()) + " must be " + choice_list(option) +
                      " (was " + text + ")"};
}

// The experimental switch: whether it was given and accepted.
std::variant<bool, UsageError> experimental_allowed(const Matches& m, const Settings& settings) {
    auto feature = m.value(short_option_index(experimental_letter));
    if (!feature) return false;
    if (!settings.text(setting::experimental))
        return UsageError{"the option `" + std::string(1, experimental_letter) +
                          "` is only accepted by an experimental build (set " + std::string(setting::experimental) + "=1)"};
    if (*feature != experimental_value)
        return UsageError{"unknown experimental feature `" + *feature + "`: `-" + experimental_letter +
                          "` accepts only `" + std::string(experimental_value) + "`"};
    return true;
}

// Without the switch, the first experimental option given, in table order,
// is refused.
std::optional<Refusal> refuse_experimental_options(const Given& given, RunOptions&) {
    // Runs as the first step, so later steps can treat any experimental option they find as
    // permitted.
    if (given.experimental) return std::nullopt;
    for (std::size_t i = 0; i < option_count; ++i) {
        const OptionSpec& option = option_table[i];
        if (option.experimental && given.args.present(i))
            return UsageError{
                experimental_refusal(option.kind == OptionSpec::Kind::flag ? "flag" : "option", option.display_name())};
    }
    return std::nullopt;
}

// A setting that must be text and is not is refused, naming it, before any
// is read: its value would otherwise be ignored without a word.
std::optional<Refusal> refuse_undecodable_settings(const Given& given, RunOptions&) {
    for (std::string_view name : setting::must_be_text) {
        auto value = given.settings.bytes(name);
        if (value && !is_valid_utf8(*value))
            return SettingError{std::string(name) + " is `" + decode_utf8_lossy(*value) + "`, should be valid UTF-8 text."};
    }
    return std::nullopt;
}

std::optional<Refusal> read_experimental_flags(const Given& given, RunOptions& o) {
    o.force_run_in_process = given.args.present(option_index("force-run-in-process"));
    o.exclude_should_panic = given.args.present(option_index("exclude-should-panic"));
    // The build system's switch needs no experimental switch: it cannot know
    // of ours. It can only turn fail fast on, as the option does.
    o.fail_fast =
        given.args.present(option_index("fail-fast")) || given.settings.text(setting::convention::fail_fast) == "1";
    return std::nullopt;
}

// The thresholds are read only when a time option asks for them.
std::optional<Refusal> read_time_options(const Given& given, RunOptions& o) {
    const bool ensure = given.args.present(option_index("ensure-time"));
    if (!ensure && !given.args.present(option_index("report-time"))) return std::nullopt;
    TimeOptions time;
    time.critical_time_fails = ensure;
    std::pair<std::string_view, TimeThreshold*> kinds[] = {{setting::time_unit, &time.unit},
                                                           {setting::time_integration, &time.integration},
                                                           {setting::time_doc_example, &time.doc_example}};
    for (auto [name, target] : kinds) {
        auto read = read_threshold(given.settings, name);
        if (auto* error = std::get_if<SettingError>(&read)) return *error;
        if (auto value = std::get<0>(read)) *target = *value;
    }
    o.time = time;
    return std::nullopt;
}

// The shuffle settings count only with the experimental switch.
std::optional<Refusal> read_shuffle(const Given& given, RunOptions& o) {
    constexpr std::size_t shuffle = option_index("shuffle");
    if (given.args.present(shuffle)) {
        o.shuffle = true;
    } else if (given.experimental) {
        auto value = given.settings.text(setting_of(shuffle));
        o.shuffle = value && *value != "0";
    }

    constexpr std::size_t shuffle_seed = option_index("shuffle-seed");
    static_assert(option_table[shuffle_seed].syntax == OptionSpec::Syntax::number);
    if (auto seed = given.args.value(shuffle_seed)) {
        auto number = number_value(option_table[shuffle_seed], *seed);
        if (auto* error = std::get_if<UsageError>(&number)) return *error;
        o.shuffle_seed = std::get<std::uint64_t>(number);
    } else if (given.experimental) {
        if (auto value = given.settings.text(setting_of(shuffle_seed))) {
            auto parsed = parse_unsigned(*value);
            if (std::holds_alternative<std::string>(parsed))
                return SettingError{std::string(setting_of(shuffle_seed)) + " is `" + *value + "`, should be a number."};
            o.shuffle_seed = std::get<std::uint64_t>(parsed);
        }
    }
    return std::nullopt;
}

// Which cases: filters, skips, ignored cases, tests or benchmarks, listing.
std::optional<Refusal> read_selection(const Given& given, RunOptions& o) {
    const Matches& m = given.args;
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

    o.filters = m.free;
    return std::nullopt;
}

std::optional<Refusal> read_capture(const Given& given, RunOptions& o) {
    constexpr std::size_t no_capture = option_index("no-capture");
    if (given.args.present(option_index("nocapture")) || given.args.present(no_capture)) {
        o.no_capture = true;
    } else {
        auto value = given.settings.text(setting_of(no_capture));
        o.no_capture = value && *value != "0";
    }
    return std::nullopt;
}

// A bad option value is refused at once; a malformed setting only when the
// cases run (thread_count), since a listing does not need the count.
std::optional<Refusal> read_thread_count(const Given& given, RunOptions& o) {
    constexpr std::size_t threads = option_index("test-threads");
    static_assert(option_table[threads].syntax == OptionSpec::Syntax::positive_number);
    if (auto text = given.args.value(threads)) {
        auto number = number_value(option_table[threads], *text);
        if (auto* error = std::get_if<UsageError>(&number)) return *error;
        o.test_threads = static_cast<std::size_t>(std::get<std::uint64_t>(number));
    } else if (auto text = given.settings.text(setting_of(threads))) {
        auto parsed = parse_unsigned(*text);
        auto* count = std::get_if<std::uint64_t>(&parsed);
        if (count && *count > 0)
            o.test_threads = static_cast<std::size_t>(*count);
        else
            o.test_threads_refusal = std::string(setting_of(threads)) + " is `" + *text + "`, should be a positive integer.";
    }
    return std::nullopt;
}

// How each case thread is made: a malformed stack size leaves the default.
std::optional<Refusal> read_case_thread_settings(const Given& given, RunOptions& o) {
    if (auto text = given.settings.text(setting::min_stack)) {
        auto parsed = parse_unsigned(*text);
        if (auto* bytes = std::get_if<std::uint64_t>(&parsed)) o.stack_bytes = static_cast<std::size_t>(*bytes);
    }
    auto backtrace = given.settings.text(setting::backtrace);
    o.backtrace = backtrace && *backtrace != "0";
    return std::nullopt;
}

// Sets `target` to the enumerator that the value given to choice option
// `option` names; leaves it when the option was not given.
template <std::size_t option, class Enum>
std::optional<Refusal> read_choice(const Given& given, Enum& target) {
    // The option is a template argument so that its table entry can be checked at compile time,
    // which an ordinary parameter would not allow.
    static_assert(option_table[option].syntax == OptionSpec::Syntax::choice);
    auto text = given.args.value(option);
    // Leaving `target` alone lets the caller put a default there first, as read_output does for
    // the format.
    if (!text) return std::nullopt;
    auto chosen = choice_value<Enum>(option_table[option], *text, given.experimental);
    if (auto* error = std::get_if<UsageError>(&chosen)) return *error;
    target = std::get<Enum>(chosen);
    return std::nullopt;
}

// Colour, format and what the console report shows. Quiet only changes the
// default format.
std::optional<Refusal> read_output(const Given& given, RunOptions& o) {
    if (auto refusal = read_choice<option_index("color")>(given, o.color)) return refusal;
    // Must come before the format is read, because read_choice overwrites the field only when
    // `--format` was given. An explicit format therefore wins over `--quiet`, wherever the two
    // stand on the command line.
    o.format = given.args.present(option_index("quiet")) ? Format::terse : Format::pretty;
    if (auto refusal = read_choice<option_index("format")>(given, o.format)) return refusal;
    o.show_output = given.args.present(option_index("show-output"));
    return std::nullopt;
}

// The build system's filter, in its list form, when the command line gives
// no filter: filters on the command line replace it. Bytes that are not
// text are refused rather than taken for no filter, which would run every
// case where the build system asked for some.
std::optional<Refusal> read_build_filter(const Given& given, RunOptions& o) {
    const std::string_view name = setting::convention::test_only;
    auto bytes = given.settings.bytes(name);
    if (!bytes || bytes->empty()) return std::nullopt;
    if (decode_utf8_lossy(*bytes) != *bytes)
        return SettingError{std::string(name) + " is `" + decode_utf8_lossy(*bytes) + "`, should be UTF-8 text."};
    if (given.args.free.empty()) o.build_filter = parse_pattern_filter(*bytes);
    return std::nullopt;
}

// The selection expression; a syntax error names its column and shows it.
// An empty value is no expression, as an empty filter setting is none.
std::optional<Refusal> read_expression_filter(const Given& given, RunOptions& o) {
    auto text = given.settings.text(setting::filter);
    if (!text || text->empty()) return std::nullopt;
    auto parsed = parse_filter_expression(*text);
    if (auto* error = std::get_if<FilterSyntaxError>(&parsed)) {
        // The caret stands under the byte where the parse stopped; white
        // space other than a tab would shift it, so everything before it is
        // blanked but tabs.
        std::string caret;
        for (std::size_t i = 0; i < error->position && i < text->size(); ++i) caret += (*text)[i] == '\t' ? '\t' : ' ';
        return SettingError{std::string(setting::filter) + ": syntax error at column " +
                            std::to_string(error->position + 1) + ": " + error->message + "\n  " + *text + "\n  " +
                            caret + "^"};
    }
    o.expression_filter = std::move(std::get<FilterExpression>(parsed));
    return std::nullopt;
}

// Case discovery's hidden options. A discovered test names its case after
// "--" in the test-name form, which reads back exactly.
std::optional<Refusal> read_discovery(const Given& given, RunOptions& o) {
    const Matches& m = given.args;
    o.discovered = m.present(option_index("testrun-discovered"));
    // Discovery chose the cases: a test runs its own whatever the
    // environment's selection expression says.
    if (o.discovered) o.expression_filter.reset();
    if (o.discovered && m.after_separator) {
        for (std::size_t i = *m.after_separator; i < o.filters.size(); ++i) {
            auto name = decode_test_name_form(o.filters[i]);
            if (!name)
                return UsageError{"the case name " + quoted(decode_utf8_lossy(o.filters[i])) +
                                  " after -- has a '%' that two hexadecimal digits do not follow"};
            o.filters[i] = std::move(*name);
        }
    }

    constexpr std::size_t list = option_index("testrun-list");
    constexpr std::size_t ctest_only[] = {option_index("testrun-test-prefix"), option_index("testrun-ctest-command"),
                                          option_index("testrun-ctest-properties"),
                                          option_index("testrun-xml-output-dir"), option_index("testrun-test-suffix"),
                                          option_index("testrun-test-list"), option_index("testrun-ctest-labels"),
                                          option_index("testrun-kind-labels")};
    constexpr std::size_t list_file = option_index("testrun-list-file");
    if (m.present(list_file) && !m.present(list))
        return UsageError{"--testrun-list-file is only read with --testrun-list"};
    if (m.present(list)) {
        DiscoveryListing listing;
        if (auto refusal = read_choice<list>(given, listing.form)) return refusal;
        if (auto file = m.value(list_file)) {
            if (file->empty()) return UsageError{"--testrun-list-file needs a path"};
            listing.file = std::move(*file);
        }
        listing.test_prefix = m.value(ctest_only[0]).value_or("");
        listing.command = m.value(ctest_only[1]).value_or("");
        listing.properties = m.value(ctest_only[2]).value_or("");
        // Empty: the tests write no JUnit file of their own.
        if (auto dir = m.value(ctest_only[3]); dir && !dir->empty()) listing.xml_output_dir = dir;
        listing.test_suffix = m.value(ctest_only[4]).value_or("");
        listing.test_list = m.value(ctest_only[5]).value_or("");
        listing.labels = m.value(ctest_only[6]).value_or("");
        listing.kind_labels = m.present(ctest_only[7]);
        o.discovery_listing = std::move(listing);
        o.list = true;
    }
    if (!o.discovery_listing || o.discovery_listing->form != DiscoveryListing::Form::ctest) {
        for (std::size_t option : ctest_only)
            if (m.present(option))
                return UsageError{"--" + std::string(option_table[option].long_name) +
                                  " is only read with --testrun-list=ctest-1"};
    }
    return std::nullopt;
}

std::optional<Refusal> read_sharding(const Given& given, RunOptions& o) {
    auto shard = read_shard(given.settings);
    if (auto* error = std::get_if<SettingError>(&shard)) return *error;
    o.shard = std::get<0>(shard);
    o.shard_status_file = non_empty(given.settings, setting::convention::shard_status_file);
    return std::nullopt;
}

// The files the run writes beside its console report, and the one that
// tells a build system whether the run ended through the runner. A path
// is bytes: used as it is, whatever its encoding.
std::optional<Refusal> read_report_files(const Given& given, RunOptions& o) {
    auto add = [&](std::string_view name, Format format) {
        auto path = non_empty(given.settings, name);
        if (path) o.report_files.push_back({format, *path, name});
        return path.has_value();
    };
    // A discovered test's own file (XML_OUTPUT_DIR) wins over the
    // environment's; our own setting wins over the build system's
    // convention.
    const std::optional<std::string> discovered_file = given.args.value(option_index("testrun-junit-file"));
    if (discovered_file && !given.args.present(option_index("testrun-discovered")))
        return UsageError{"--testrun-junit-file is only read with --testrun-discovered"};
    if (discovered_file && !discovered_file->empty()) {
        ReportFileRequest request{Format::junit, *discovered_file, discovered_junit_file_origin};
        request.make_directory = true;
        o.report_files.push_back(std::move(request));
    } else if (!add(setting::junit_path, Format::junit)) {
        add(setting::convention::xml_output_file, Format::junit);
    }
    add(setting::json_path, Format::json);
    for (auto [name, view] : {std::pair{setting::trace_path, ReportFileRequest::View::trace},
                              std::pair{setting::html_path, ReportFileRequest::View::html}}) {
        if (auto path = non_empty(given.settings, name)) o.report_files.push_back({Format::json, *path, name, view});
    }
    o.premature_exit_file = non_empty(given.settings, setting::convention::premature_exit_file);
    return std::nullopt;
}

// The common conventions against automatic colour.
std::optional<Refusal> read_color_conventions(const Given& given, RunOptions& o) {
    o.no_color = non_empty(given.settings, setting::convention::no_color).has_value();
    o.dumb_terminal = given.settings.bytes(setting::convention::term) == "dumb";
    return std::nullopt;
}

// Cannot refuse: suite_name falls back to "tests" when nothing better is known.
std::optional<Refusal> read_suite_name(const Given& given, RunOptions& o) {
    o.suite_name = suite_name(given.program, given.settings);
    return std::nullopt;
}

// Isolation, time limits and retries, each a setting of its own.
std::optional<Refusal> read_isolation(const Given& given, RunOptions& o) {
    const Settings& settings = given.settings;
    if (auto isolate = settings.text(setting::isolate)) {
        if (*isolate != "0" && *isolate != "1")
            return SettingError{std::string(setting::isolate) + " is `" + *isolate + "`, should be 0 or 1."};
        o.isolate = *isolate == "1" && !o.force_run_in_process;
    }
    if (auto fork_server = settings.text(setting::fork_server)) {
        if (*fork_server != "0" && *fork_server != "1")
            return SettingError{std::string(setting::fork_server) + " is `" + *fork_server + "`, should be 0 or 1."};
        o.fork_server = *fork_server == "1";
    }
    if (auto limit = settings.text(setting::time_limit)) {
        auto seconds = parse_unsigned(*limit);
        if (!std::holds_alternative<std::uint64_t>(seconds) || std::get<std::uint64_t>(seconds) == 0 ||
            std::get<std::uint64_t>(seconds) > max_time_limit_seconds)
            return SettingError{std::string(setting::time_limit) + " is `" + *limit +
                                "`, should be a positive number of seconds."};
        o.time_limit = std::chrono::seconds(std::get<std::uint64_t>(seconds));
    }
    if (auto retries = settings.text(setting::retries)) {
        auto count = parse_unsigned(*retries);
        if (!std::holds_alternative<std::uint64_t>(count) || std::get<std::uint64_t>(count) > 1000)
            return SettingError{std::string(setting::retries) + " is `" + *retries +
                                "`, should be a number of retries from 0 to 1000."};
        o.retries = static_cast<unsigned>(std::get<std::uint64_t>(count));
    }
    return std::nullopt;
}

// How often the selected cases run: a number of repetitions, or until one
// has a failure.
std::optional<Refusal> read_repeat(const Given& given, RunOptions& o) {
    auto text = given.settings.text(setting::repeat);
    if (!text || text->empty()) return std::nullopt;
    if (*text == "until-failure") {
        o.repeat = Repeat{0, true};
        return std::nullopt;
    }
    auto count = parse_unsigned(*text);
    if (!std::holds_alternative<std::uint64_t>(count) || std::get<std::uint64_t>(count) == 0 ||
        std::get<std::uint64_t>(count) > max_repetitions)
        return SettingError{std::string(setting::repeat) + " is `" + *text +
                            "`, should be a number of repetitions from 1 to " + std::to_string(max_repetitions) +
                            " or until-failure."};
    o.repeat = Repeat{static_cast<std::size_t>(std::get<std::uint64_t>(count)), false};
    return std::nullopt;
}

// What a person sees of a run beside the report: the slowest cases after
// the summary, and the live status line, which only a console report read
// as it comes gets. Decided after the output, capture and colour steps.
std::optional<Refusal> read_run_views(const Given& given, RunOptions& o) {
    const Settings& settings = given.settings;
    if (auto slowest = settings.text(setting::slowest); slowest && !slowest->empty()) {
        auto count = parse_unsigned(*slowest);
        if (!std::holds_alternative<std::uint64_t>(count) ||
            std::get<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max())
            return SettingError{std::string(setting::slowest) + " is `" + *slowest + "`, should be a number of tests."};
        if (std::get<std::uint64_t>(count) != 0) o.slowest = static_cast<std::size_t>(std::get<std::uint64_t>(count));
    }
    auto status = settings.text(setting::status);
    if (status && *status != "0" && *status != "1")
        return SettingError{std::string(setting::status) + " is `" + *status + "`, should be 0 or 1."};
    const bool under_ctest = settings.bytes(setting::convention::ctest_interactive).has_value() ||
                             settings.bytes(setting::convention::ctest_dashboard).has_value();
    o.status_line = status != "0" && !under_ctest && !o.no_capture && !o.dumb_terminal &&
                    (o.format == Format::pretty || o.format == Format::terse);
    return std::nullopt;
}

// The steps in the order their errors take precedence: the first refusal
// ends the parse.
constexpr Step steps[] = {
    refuse_experimental_options,
    refuse_undecodable_settings,
    read_experimental_flags,
    read_time_options,
    read_shuffle,
    read_selection,
    read_build_filter,
    read_expression_filter,
    read_discovery,
    read_capture,
    read_thread_count,
    read_case_thread_settings,
    read_output,
    read_sharding,
    read_suite_name,
    read_isolation,
    read_repeat,
    read_report_files,
    read_color_conventions,
    read_run_views,
};

// The run's own command line: options, settings and filters.
CommandLine parse_run_command_line(std::span<const std::string> args, const SettingGetter& getter) {
    const Settings settings{getter};
    auto split = split_arguments(args);
    if (auto* error = std::get_if<UsageError>(&split)) return *error;
    const Matches& m = std::get<Matches>(split);
    const std::string_view program = args.empty() ? std::string_view() : std::string_view(args[0]);

    if (m.present(option_index("help"))) return HelpRequested{help_text(program)};

    auto experimental = experimental_allowed(m, settings);
    if (auto* error = std::get_if<UsageError>(&experimental)) return *error;
    const Given given{m, settings, program, std::get<bool>(experimental)};

    RunOptions o;
    for (Step step : steps) {
        if (auto refusal = step(given, o))
            return std::visit([](auto& error) -> CommandLine { return std::move(error); }, *refusal);
    }

    ParsedOptions result{std::move(o), std::nullopt};
    if (result.options.logfile) result.warning = "warning: `--logfile` is deprecated";
    return result;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args, const SettingGetter& settings) {
    // A child of the isolation mode: the hand-off comes first, then the
    // command line of the run that started it.
    auto hand_off = read_hand_off(args);
    if (auto* error = std::get_if<std::string>(&hand_off)) return UsageError{*error};
    auto* child = std::get_if<HandOff>(&hand_off);
    if (!child) return parse_run_command_line(args, settings);
    CommandLine parsed = parse_run_command_line(child->args, settings);
    if (auto* run = std::get_if<ParsedOptions>(&parsed)) run->options.isolated_case = std::move(child->request);
    return parsed;
}

}  // namespace runner
