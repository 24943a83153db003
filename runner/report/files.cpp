#include "runner/report/files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runner/errors.h"
#include "platform/file.h"
#include "platform/run_guard.h"
#include "platform/signals.h"
#include "platform/text.h"
#include "runner/report/decorators.h"
#include "runner/report/formats.h"
#include "runner/report/views.h"
#include "runner/settings.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

constexpr int max_link_hops = 40;

// The file a path leads to: absolute, with symbolic links followed, so
// that the link itself stays in place.
fs::path final_target(const std::string& path) {
    std::error_code ec;
    fs::path target = fs::absolute(platform::path_from_utf8(path), ec).lexically_normal();
    for (int hop = 0; hop < max_link_hops && fs::is_symlink(fs::symlink_status(target, ec)); ++hop) {
        fs::path link = fs::read_symlink(target, ec);
        if (ec) break;
        target = (link.is_absolute() ? link : target.parent_path() / link).lexically_normal();
    }
    return target;
}

// What two paths are compared by: the same file whatever the spelling.
fs::path identity(const fs::path& target) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(target, ec);
    return ec ? target : canonical;
}

// Whether the path leads, as the system opens it, to a stream that is
// written in place: a pipe, a terminal, a device. Asked of the path itself,
// not of final_target: /dev/stdout leads through /proc/self/fd/1 to a pipe
// whose link text ("pipe:[1234]") names no file.
bool written_in_place(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(platform::path_from_utf8(path), ec);
    return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

bool same_file(const fs::path& a, const fs::path& b) {
    if (identity(a) == identity(b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);  // hard links; false when either is missing
}



// A file the run writes, named for messages by its setting or option.
struct Target {
    std::string_view name;
    const std::string* path;
};

struct Request {
    std::string_view setting;
    Format format;
    std::string path;
    fs::path target;
    ReportFileRequest::View view;
    bool make_directory;
};

[[noreturn]] void refuse(const Request& request, const std::string& why) {
    throw RunStop("error: cannot write the report file " + request.path + " (" + std::string(request.setting) +
                  "): " + why);
}

// A file written by one would be replaced, or removed, by the other.
void refuse_shared_targets(const RunOptions& options) {
    std::vector<Target> targets;
    for (const ReportFileRequest& request : options.report_files) targets.push_back({request.setting, &request.path});
    if (options.premature_exit_file)
        targets.push_back({setting::convention::premature_exit_file, &*options.premature_exit_file});
    if (options.logfile) targets.push_back({"--logfile", &*options.logfile});
    // Two reports to one stream written in place (standard output and
    // standard error in one pipe) replace nothing of each other.
    auto replaces = [&](const Target& a, const Target& b) {
        const bool streams = written_in_place(*a.path) && written_in_place(*b.path) &&
                             a.name != setting::convention::premature_exit_file &&
                             b.name != setting::convention::premature_exit_file;
        return !streams && same_file(final_target(*a.path), final_target(*b.path));
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        for (std::size_t j = i + 1; j < targets.size(); ++j) {
            if (replaces(targets[i], targets[j]))
                throw RunStop("error: " + std::string(targets[i].name) + " and " + std::string(targets[j].name) +
                              " name the same file: " + *targets[i].path);
        }
    }
}

// The reporter of one file. Both views draw one timeline, made with the
// first of them.
std::unique_ptr<Reporter> make_file_reporter(const Request& request, Output& out, const ReporterConfig& config,
                                             const RunOptions& options, std::unique_ptr<TimelineRecorder>& timeline) {
    using View = ReportFileRequest::View;
    if (request.view == View::none) return format_row(request.format).in_file(out, config);
    if (!timeline) timeline = std::make_unique<TimelineRecorder>(options.isolate);
    const ViewConfig view{options.suite_name, options.slowest.value_or(10)};
    return request.view == View::trace ? make_trace_reporter(out, *timeline, view)
                                       : make_html_reporter(out, *timeline, view);
}

}  // namespace

struct ReportFiles::File {
    std::string path;       // as the setting gave it, for messages
    std::string target;     // where the report ends up
    std::string temporary;  // empty when the target is written in place
    int fd = -1;
    int abrupt_end_slot = -1;
    std::unique_ptr<Output> out;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<GuardedReporter> guard;

    ~File() {
        close();
        if (!temporary.empty()) std::remove(temporary.c_str());
        platform::keep_after_abrupt_end(abrupt_end_slot);
    }

    // A descriptor that a case closed may lead to a file of the case's
    // now, which is not the run's to close.
    void close() {
        if (fd >= 0 && (!out || out->at_its_file())) platform::close_fd(fd);
        fd = -1;
    }
};

ReportFiles::ReportFiles(const RunOptions& options, const ReporterConfig& config) {
    ReporterConfig file_config = config;
    file_config.color = false;
    file_config.file_dialect = true;
    file_config.suite_name = options.suite_name;

    refuse_shared_targets(options);
    std::vector<Request> requests;
    for (const ReportFileRequest& request : options.report_files)
        requests.push_back({request.setting, request.format, request.path, final_target(request.path), request.view,
                            request.make_directory});
    // Each temporary file is removed if the process dies at once, however
    // many kinds of report file there are.
    platform::reserve_abrupt_end_files(requests.size());
    for (const Request& request : requests) {
        auto file = std::make_unique<File>();
        file->path = request.path;
        file->target = platform::utf8_of(request.target);
        std::error_code ec;
        if (request.make_directory) {
            fs::create_directories(request.target.parent_path(), ec);
            if (ec) refuse(request, platform::os_error_text(ec.default_error_condition().value()));
        }
        int error = 0;
        if (written_in_place(request.path)) {
            // Opened by the path as given: the way to the stream may lead
            // through a link whose text is no path.
            file->target = platform::utf8_of(fs::absolute(platform::path_from_utf8(request.path), ec));
            file->fd = platform::open_existing_for_writing(file->target, error);
        } else {
            const fs::file_status status = fs::status(request.target, ec);
            // A name the system refuses (too long, a file for a directory)
            // would fail only when the finished report is renamed.
            if (ec && ec != std::errc::no_such_file_or_directory)
                refuse(request, platform::os_error_text(ec.default_error_condition().value()));
            if (fs::is_directory(status)) refuse(request, "it is a directory");
            file->fd = platform::create_unique_file(platform::utf8_of(request.target.parent_path()), file->temporary, error);
            if (file->fd >= 0) {
                file->abrupt_end_slot = platform::remove_on_abrupt_end(file->temporary);
                platform::remove_if_unheard(file->temporary);
            } else {
                file->temporary.clear();
            }
        }
        if (file->fd < 0) refuse(request, platform::os_error_text(error));
        file->out = std::make_unique<Output>(file->fd, false);
        // A case that closes descriptors it did not open must not make the
        // report land in a file of its own, nor leave a short one here.
        file->out->keep_to_the_current_file();
        file->reporter =
            flushing_reporter(make_file_reporter(request, *file->out, file_config, options, timeline_), *file->out);
        file->guard = std::make_unique<GuardedReporter>(*file->reporter);
        files_.push_back(std::move(file));
    }
}

ReportFiles::~ReportFiles() = default;

std::vector<Reporter*> ReportFiles::reporters() {
    std::vector<Reporter*> out;
    if (timeline_) out.push_back(timeline_.get());
    for (auto& file : files_) out.push_back(&file->guard->reporter());
    return out;
}

std::vector<std::string> ReportFiles::commit() {
    std::vector<std::string> errors;
    for (auto& file : files_) {
        file->close();
        std::optional<std::string> error = file->guard->error();
        if (!error && !file->temporary.empty()) {
            if (int failure = platform::replace_file(file->temporary, file->target)) {
                error = platform::os_error_text(failure);
            } else {
                // In place: an abrupt end has nothing of it to remove now.
                file->temporary.clear();
                platform::keep_after_abrupt_end(file->abrupt_end_slot);
                file->abrupt_end_slot = -1;
            }
        }
        if (error) errors.push_back("error: cannot write the report file " + file->path + ": " + *error);
    }
    return errors;
}

}  // namespace runner
