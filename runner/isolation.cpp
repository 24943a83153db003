#include "runner/isolation.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "runner/capture.h"
#include "runner/case_record_file.h"
#include "runner/cleanup.h"
#include "runner/errors.h"
#include "runner/scheduler.h"
#include "runner/shutdown.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Programs that a child started may hold its output open after it ended:
// they get this long, then they are ended with its process group.
constexpr std::chrono::milliseconds linger{500};

std::string timed_out_text(std::chrono::seconds limit) {
    return "timed out after " + std::to_string(limit.count()) + " s";
}

// A private directory for the children's records, removed when the
// executor goes, or by the run's ending if the process ends first.
class RecordDirectory {
public:
    RecordDirectory() {
        const fs::path parent = platform::temp_directory();
        std::random_device entropy;
        std::uniform_int_distribution<int> pick(0, 35);
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".testrun-";
            for (int i = 0; i < 8; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[pick(entropy)];
            path_ = parent / name;
            error = platform::make_private_directory(path_);
            if (error != EEXIST) break;
        }
        if (error)
            throw RunStop("error: cannot make a directory for the isolation mode in " + platform::utf8_of(parent) +
                          ": " + platform::os_error_text(error));
        removal_ = Cleanup([path = path_] { remove(path); });
    }
    ~RecordDirectory() {
        removal_.release();
        remove(path_);
    }
    RecordDirectory(const RecordDirectory&) = delete;
    RecordDirectory& operator=(const RecordDirectory&) = delete;

    fs::path next_record() { return path_ / (std::to_string(++records_) + ".record"); }

private:
    static void remove(const fs::path& path) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }

    fs::path path_;
    std::atomic<std::uint64_t> records_{0};
    Cleanup removal_;
};

// Fails `record` with `message`, of the failure type `type`.
void fail(CompletedCase& record, std::string message, std::string type) {
    record.outcome = {Outcome::Kind::fail_with_message, message};
    record.failure = FailureDetail{std::move(type), message, message, false};
}

class ProcessExecutor final : public CaseExecutor {
public:
    explicit ProcessExecutor(IsolationConfig config) : config_(std::move(config)), self_(platform::self_executable()) {}

    CompletedCase run(const TestCase& desc, const ThreadExitSink&) override {
        CompletedCase record{&desc, {}, std::nullopt, {}};
        const fs::path record_file = records_.next_record();
        platform::SpawnRequest request{self_,
                                       config_.args,
                                       {{std::string(setting::isolated_case), std::string(desc.name)},
                                        {std::string(setting::isolated_record), platform::utf8_of(record_file)}}};
        const auto started_at = Clock::now();
        auto started = platform::Child::start(request, config_.capture ? platform::OutputMode::merged
                                                                       : platform::OutputMode::inherited);
        if (auto* error = std::get_if<std::string>(&started)) {
            fail(record, "the case's process could not be started: " + *error, "process start");
            return record;
        }
        platform::Child& child = *std::get<std::unique_ptr<platform::Child>>(started);
        platform::SpawnResult ended;
        const std::optional<std::chrono::seconds> limit = limit_of(desc);
        bool timed_out = false;
        {
            // An interrupted run ends the child and whatever it started; the
            // child first ends what its case launched.
            Cleanup end_child(child.stopper(config_.stop_grace));
            std::optional<Clock::time_point> give_up;
            if (limit) give_up = started_at + *limit;
            if (!child.wait(give_up, linger)) {
                timed_out = true;
                child.stop(false);
                if (!child.wait(Clock::now() + config_.stop_grace, linger)) {
                    child.stop(true);
                    child.wait(std::nullopt, linger);
                }
            }
        }
        ended = child.finish();

        std::optional<CompletedCase> reported = read_record_file(record_file, desc);
        std::error_code ec;
        fs::remove(record_file, ec);
        if (reported && !timed_out) {
            record = std::move(*reported);
        } else {
            record.duration = Clock::now() - started_at;
            if (timed_out) fail(record, timed_out_text(*limit), "timeout");
            else if (auto how = platform::abnormal_end(ended)) fail(record, "the case's process was " + *how, "crash");
            else
                fail(record,
                     "the case's process exited with status " + std::to_string(ended.exit_code) +
                         " before the case finished",
                     "exit");
        }
        // The child wrote everything, its failure block too, to one stream.
        record.output = std::move(ended.stdout_bytes);
        if (record.failure && !record.failure->block.empty())
            record.failure->block_in_output = record.output.rfind(record.failure->block) != std::string::npos;
        if ((record.outcome.kind == Outcome::Kind::pass && !config_.show_output) ||
            record.outcome.kind == Outcome::Kind::ignored)
            record.output.clear();
        return record;
    }

private:
    std::optional<std::chrono::seconds> limit_of(const TestCase& desc) const {
        if (desc.time_limit_seconds) return std::chrono::seconds(desc.time_limit_seconds);
        return config_.time_limit;
    }

    const IsolationConfig config_;
    const fs::path self_;
    RecordDirectory records_;
};

const TestCase* find_case(std::span<const TestCase> table, std::string_view name) {
    for (const TestCase& desc : table)
        if (desc.name == name) return &desc;
    return nullptr;
}

}  // namespace

std::unique_ptr<CaseExecutor> make_process_executor(IsolationConfig config) {
    return std::make_unique<ProcessExecutor>(std::move(config));
}

std::optional<int> run_isolated_case(const RunOptions& options, std::span<const TestCase> table,
                                     const SettingGetter& settings) {
    auto name = settings(setting::isolated_case);
    if (!name) return std::nullopt;
    auto record_file = settings(setting::isolated_record);
    const TestCase* desc = find_case(table, *name);
    if (!desc || !record_file) {
        shutdown::print_error("error: this program has no test named '" + *name + "' to run in isolation");
        return 101;
    }
    // As a case thread runs it, but all it writes goes straight to the
    // stream that the parent reads, the failure block included, written
    // through at once so that a crash loses nothing.
    capture::install();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Asked to end (the run was interrupted, or the case is over its time
    // limit) or crashed, it still ends what the case launched and removes
    // what it made.
    shutdown::RunScope scope(shutdown::RunScope::Role::isolated_case);
    SchedulerConfig config;
    config.max_in_flight = 1;
    config.stack_bytes = options.stack_bytes;
    config.executor = make_thread_executor(ExecuteConfig{false, options.time, options.backtrace, false});
    Scheduler scheduler({*desc}, config);
    auto index = scheduler.claim_next();
    scheduler.start(*index);
    CompletedCase record;
    for (;;) {
        std::optional<Scheduler::Event> event = scheduler.next();
        if (auto* done = event ? std::get_if<Scheduler::Completed>(&*event) : nullptr) {
            record = std::move(done->record);
            break;
        }
    }
    // What the case shared with others in a run (a shared resource) was made
    // for this process alone.
    const int error = write_record_file(platform::path_from_utf8(*record_file), record);
    run_every_ending_cleanups();
    if (error) {
        shutdown::print_error("error: cannot write the record of the isolated test to " + *record_file + ": " +
                              platform::os_error_text(error));
        return 101;
    }
    return 0;
}

}  // namespace runner
