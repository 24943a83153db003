/*
 * Writes one line per listed or finished case to a file that it opens and closes itself. Each
 * event formats its line and hands it to the private write, which flushes at once, so the lines of
 * finished cases are in the file even if a later case brings the run down. Events that are not
 * overridden leave no trace in the log.
 */
#include "runner/report/log_file.h"

#include "runner/report/console.h"

namespace runner {

namespace {

class LogReporter final : public Reporter {
public:
    explicit LogReporter(const std::string& path) : fd_(open(path)), out_(fd_, false) {
        // A case that closes descriptors it did not open must not make the
        // log land in a file of its own.
        out_.keep_to_the_current_file();
    }
    LogReporter(const LogReporter&) = delete;
    LogReporter& operator=(const LogReporter&) = delete;
    ~LogReporter() override {
        // If the descriptor's number now belongs to another file, closing it here would close that
        // file under its owner.
        if (out_.at_its_file()) platform::close_fd(fd_);
    }

    void case_discovered(const TestCase& desc, std::string_view kind_word) override {
        write(std::string(kind_word) + " " + std::string(desc.name) + "\n");
    }

    void case_result(const CompletedCase& record) override {
        std::string status;
        switch (record.outcome.kind) {
        case Outcome::Kind::pass: status = "ok"; break;
        case Outcome::Kind::fail: status = "failed"; break;
        case Outcome::Kind::fail_with_message: status = "failed: " + record.outcome.message; break;
        case Outcome::Kind::critical_time_fail: status = "failed (time limit exceeded)"; break;
        case Outcome::Kind::ignored:
            if (auto reason = ignore_reason(record)) status = "ignored: " + std::string(*reason);
            else status = "ignored";
            break;
        case Outcome::Kind::bench: status = record.outcome.message; break;
        }
        // A case "a::b" that fails with the message "boom" gives "failed: boom a::b", then the
        // elapsed time if there is one.
        write(status + " " + std::string(record.desc->name) +
              (record.elapsed ? elapsed_suffix(*record.elapsed) : "") + "\n");
    }

private:
    static int open(const std::string& path) {
        int error = 0;
        const int fd = platform::open_for_writing(path, error);
        // Throwing here leaves the constructor before a descriptor is held, so nothing is left to
        // close.
        if (fd < 0) throw OutputError(os_error_text(error));
        return fd;
    }

    void write(std::string_view line) {
        out_.write(line);
        out_.flush();
    }

    // Must stay declared before `out_`, whose initialiser reads it.
    const int fd_;
    Output out_;
};

}  // namespace

std::unique_ptr<Reporter> make_log_reporter(const std::string& path) { return std::make_unique<LogReporter>(path); }

}  // namespace runner
