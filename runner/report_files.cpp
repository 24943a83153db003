/*
 * Gives each requested report an open file before the run and puts it in its final place
 * afterwards. The constructor gathers the requests, refuses those that clash and opens an output,
 * a reporter and a guard for each; reporters() hands the guarded reporters to the run, and
 * commit() closes the files and moves the finished ones over their targets. commit() must come
 * after the last event, since it closes the descriptors the reporters write to. Whatever was not
 * committed is cleaned up when its File is destroyed.
 */
#include "runner/report_files.h"

#include <cstdio>
#include <filesystem>

#include "runner/errors.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "runner/reporter_decorator.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

// Bounds the walk along links: two links that point at each other would otherwise keep it going
// forever.
constexpr int max_link_hops = 40;

// The file a path leads to: absolute, with symbolic links followed, so
// that the link itself stays in place.
fs::path final_target(const std::string& path) {
    std::error_code ec;
    fs::path target = fs::absolute(fs::path(path), ec).lexically_normal();
    // symlink_status looks at the link itself; status would follow it and never report one.
    for (int hop = 0; hop < max_link_hops && fs::is_symlink(fs::symlink_status(target, ec)); ++hop) {
        fs::path link = fs::read_symlink(target, ec);
        if (ec) break;
        // A relative link counts from the directory that holds it: /a/b/link pointing to ../c/out
        // leads to /a/c/out.
        target = (link.is_absolute() ? link : target.parent_path() / link).lexically_normal();
    }
    return target;
}

// What two paths are compared by: the same file whatever the spelling.
fs::path identity(const fs::path& target) {
    std::error_code ec;
    // The weak form also accepts a path whose last parts do not exist yet, as is usual for a
    // report not written before.
    fs::path canonical = fs::weakly_canonical(target, ec);
    return ec ? target : canonical;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Compared by path first, because equivalent() can't match two files that are still to be
    // created.
    if (identity(a) == identity(b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);  // hard links; false when either is missing
}

struct Request {
    std::string_view setting;
    Format format;
    std::string path;
    fs::path target;
};

// A setting that is absent or empty makes no request. The result holds at most one JUnit and one
// JSON request.
std::vector<Request> requests_of(const SettingGetter& settings) {
    std::vector<Request> requests;
    auto add = [&](std::string_view setting, Format format) {
        auto path = settings(setting);
        if (!path || path->empty()) return false;
        requests.push_back({setting, format, *path, final_target(*path)});
        return true;
    };
    // The conventional variable is read only when the runner's own setting gave no path, so the
    // two never ask for two JUnit files.
    if (!add(setting::junit_path, Format::junit)) add(setting::convention::xml_output_file, Format::junit);
    add(setting::json_path, Format::json);
    return requests;
}

[[noreturn]] void refuse(const Request& request, const std::string& why) {
    throw RunStop("error: cannot write the report file " + request.path + " (" + std::string(request.setting) +
                  "): " + why);
}

void refuse_shared_targets(const std::vector<Request>& requests, const std::optional<std::string>& logfile) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Starting at i + 1 compares each pair once and no request with itself.
        for (std::size_t j = i + 1; j < requests.size(); ++j)
            if (same_file(requests[i].target, requests[j].target))
                throw RunStop("error: " + std::string(requests[i].setting) + " and " + std::string(requests[j].setting) +
                              " name the same file: " + requests[i].path);
        if (logfile && same_file(requests[i].target, final_target(*logfile)))
            throw RunStop("error: " + std::string(requests[i].setting) + " and --logfile name the same file: " +
                          requests[i].path);
    }
}

}  // namespace

// One report on its way to its target. The output, the reporter and the guard are declared in the
// order in which they build on each other, so they are destroyed in reverse.
struct ReportFiles::File {
    std::string path;       // as the setting gave it, for messages
    std::string target;     // where the report ends up
    std::string temporary;  // empty when the target is written in place
    int fd = -1;
    int abrupt_end_slot = -1;
    std::unique_ptr<Output> out;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<GuardedReporter> guard;

    // Also runs for files already opened when the constructor throws at a later one. After a
    // successful commit the descriptor is -1 and the temporary name is empty, so the report now in
    // place is not touched. The slot is given up last, so the temporary stays registered until it
    // has been removed.
    ~File() {
        if (fd >= 0) platform::close_fd(fd);
        if (!temporary.empty()) std::remove(temporary.c_str());
        platform::keep_after_abrupt_end(abrupt_end_slot);
    }
};

ReportFiles::ReportFiles(const SettingGetter& settings, const ReporterConfig& config,
                         const std::optional<std::string>& logfile, const std::string& suite_name) {
    ReporterConfig file_config = config;
    file_config.color = false;
    file_config.file_dialect = true;

    std::vector<Request> requests = requests_of(settings);
    // Done before anything is opened, so a refused run leaves no temporary file behind.
    refuse_shared_targets(requests, logfile);
    for (const Request& request : requests) {
        auto file = std::make_unique<File>();
        file->path = request.path;
        file->target = request.target.string();
        std::error_code ec;
        // A target that does not exist is no error here: it counts as not existing and takes the
        // last branch, as a regular file does.
        const fs::file_status status = fs::status(request.target, ec);
        int error = 0;
        if (fs::is_directory(status)) {
            refuse(request, "it is a directory");
        } else if (fs::exists(status) && !fs::is_regular_file(status)) {
            // The temporary name stays empty, which tells commit() that there is nothing to
            // rename.
            file->fd = platform::open_existing_for_writing(file->target, error);
        } else {
            // Created in the target's own directory, because a rename can't cross file systems.
            file->fd = platform::create_unique_file(request.target.parent_path().string(), file->temporary, error);
            // Registered as soon as it exists. If creation failed, the name is cleared so that the
            // destructor does not try to remove it.
            if (file->fd >= 0) file->abrupt_end_slot = platform::remove_on_abrupt_end(file->temporary);
            else file->temporary.clear();
        }
        if (file->fd < 0) refuse(request, platform::os_error_text(error));
        file->out = std::make_unique<Output>(file->fd, false);
        file->reporter = flushing_reporter(request.format == Format::junit ? make_junit_file_reporter(*file->out, suite_name)
                                                                           : make_json_reporter(*file->out, file_config),
                                           *file->out);
        file->guard = std::make_unique<GuardedReporter>(*file->reporter, file->path + ": ");
        files_.push_back(std::move(file));
    }
}

// Defined here because destroying the vector needs the complete File type, which the header only
// declares.
ReportFiles::~ReportFiles() = default;

// The pointers stay owned by this object and are valid only while it lives.
std::vector<Reporter*> ReportFiles::reporters() {
    std::vector<Reporter*> out;
    for (auto& file : files_) out.push_back(&file->guard->reporter());
    return out;
}

// One failure does not stop the others: every file is closed and tried, and only the first error
// is returned.
std::optional<std::string> ReportFiles::commit() {
    std::optional<std::string> first_error;
    for (auto& file : files_) {
        platform::close_fd(file->fd);
        // Keeps the destructor from closing the same number again, which by then could belong to
        // another open file.
        file->fd = -1;
        std::optional<std::string> error = file->guard->error();
        // A report with a write error skips the rename, so its target keeps its former content and
        // the destructor removes the temporary.
        if (!error && !file->temporary.empty()) {
            if (int failure = platform::replace_file(file->temporary, file->target)) {
                error = file->path + ": " + platform::os_error_text(failure);
            } else {
                // In place: an abrupt end has nothing of it to remove now.
                file->temporary.clear();
                platform::keep_after_abrupt_end(file->abrupt_end_slot);
                file->abrupt_end_slot = -1;
            }
        }
        if (error && !first_error) first_error = error;
    }
    return first_error;
}

}  // namespace runner
