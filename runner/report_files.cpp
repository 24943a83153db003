#include "runner/report_files.h"

#include <cstdio>

#include "runner/platform/file.h"
#include "runner/platform/process.h"
#include "runner/run.h"

namespace runner {

struct ReportFiles::File {
    std::string path;
    std::string temporary;
    int fd = -1;
    std::unique_ptr<Output> out;
    std::unique_ptr<Reporter> reporter;
    shutdown::Cleanup remove_temporary;

    ~File() {
        if (fd >= 0) {
            platform::close_fd(fd);
            std::remove(temporary.c_str());
        }
    }
};

ReportFiles::ReportFiles(const SettingGetter& settings, const ReporterConfig& config) {
    ReporterConfig file_config = config;
    file_config.color = false;

    struct Request {
        std::string_view setting;
        Format format;
    };
    std::vector<std::pair<Request, std::string>> requests;
    if (auto path = settings(setting::junit_path); path && !path->empty())
        requests.push_back({{setting::junit_path, Format::junit}, *path});
    else if (auto path = settings(setting::convention::xml_output_file); path && !path->empty())
        requests.push_back({{setting::convention::xml_output_file, Format::junit}, *path});
    if (auto path = settings(setting::json_path); path && !path->empty())
        requests.push_back({{setting::json_path, Format::json}, *path});

    for (auto& [request, path] : requests) {
        auto file = std::make_unique<File>();
        file->path = path;
        file->temporary = path + ".tmp" + std::to_string(platform::process_id());
        int error = 0;
        file->fd = platform::open_for_writing(file->temporary, error);
        if (file->fd < 0)
            throw RunStop("error: cannot write the report file " + path + " (" + std::string(request.setting) +
                          "): " + platform::os_error_text(error));
        file->remove_temporary = shutdown::Cleanup([temporary = file->temporary] { std::remove(temporary.c_str()); });
        file->out = std::make_unique<Output>(file->fd, false);
        file->reporter = flushing_reporter(request.format == Format::junit
                                               ? make_junit_reporter(*file->out, file_config)
                                               : make_json_reporter(*file->out, file_config),
                                           *file->out);
        files_.push_back(std::move(file));
    }
}

ReportFiles::~ReportFiles() = default;

std::vector<Reporter*> ReportFiles::reporters() {
    std::vector<Reporter*> out;
    for (auto& file : files_) out.push_back(file->reporter.get());
    return out;
}

void ReportFiles::commit() {
    for (auto& file : files_) {
        platform::close_fd(file->fd);
        file->fd = -1;
        if (std::rename(file->temporary.c_str(), file->path.c_str()) != 0) {
            int error = errno;
            std::remove(file->temporary.c_str());
            throw OutputError(file->path + ": " + platform::os_error_text(error));
        }
        file->remove_temporary.release();
    }
}

namespace {

class TeeReporter final : public Reporter {
public:
    TeeReporter(std::unique_ptr<Reporter> first, std::vector<Reporter*> others)
        : first_(std::move(first)), others_(std::move(others)) {}

    void discovery_start() override {
        first_->discovery_start();
        for (Reporter* r : others_) r->discovery_start();
    }
    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        first_->case_discovered(desc, kind_word);
        for (Reporter* r : others_) r->case_discovered(desc, kind_word);
    }
    void discovery_finish(const DiscoveryCounts& counts) override {
        first_->discovery_finish(counts);
        for (Reporter* r : others_) r->discovery_finish(counts);
    }
    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        first_->run_start(count, seed);
        for (Reporter* r : others_) r->run_start(count, seed);
    }
    void case_start(const TestCase& desc) override {
        first_->case_start(desc);
        for (Reporter* r : others_) r->case_start(desc);
    }
    void case_timeout(const TestCase& desc, std::chrono::seconds limit) override {
        first_->case_timeout(desc, limit);
        for (Reporter* r : others_) r->case_timeout(desc, limit);
    }
    void case_result(const CompletedCase& result, const Tallies& tallies) override {
        first_->case_result(result, tallies);
        for (Reporter* r : others_) r->case_result(result, tallies);
    }
    bool run_finish(const Tallies& tallies) override {
        // The files are completed even when the console cannot be written.
        std::exception_ptr console_error;
        bool success = false;
        try {
            success = first_->run_finish(tallies);
        } catch (...) {
            console_error = std::current_exception();
        }
        for (Reporter* r : others_) r->run_finish(tallies);
        if (console_error) std::rethrow_exception(console_error);
        return success;
    }

private:
    std::unique_ptr<Reporter> first_;
    std::vector<Reporter*> others_;
};

}  // namespace

std::unique_ptr<Reporter> make_tee_reporter(std::unique_ptr<Reporter> first, std::vector<Reporter*> others) {
    if (others.empty()) return first;
    return std::make_unique<TeeReporter>(std::move(first), std::move(others));
}

}  // namespace runner
