#include "runner/failure.h"

#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "runner/capture.h"
#include "runner/settings.h"

namespace runner {

namespace {

thread_local std::string display_name;
std::atomic<bool> first_failure_seen{false};

}  // namespace

void set_thread_display_name(std::string name) { display_name = std::move(name); }

const std::string& thread_display_name() {
    static const std::string unnamed = "<unnamed>";
    return display_name.empty() ? unnamed : display_name;
}

bool backtraces_enabled() {
    static const bool enabled = [] {
        auto value = process_settings()(setting::backtrace);
        return value && *value != "0";
    }();
    return enabled;
}

std::string capture_backtrace() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string out = "stack backtrace:\n";
    for (int i = 0; i < count; ++i) {
        out += "  " + std::to_string(i) + ": ";
        out += symbols ? symbols.get()[i] : "?";
        out += '\n';
    }
    return out;
}

void report_failure(std::string_view location, std::string_view message, const std::string& backtrace) {
    std::string block = "\nthread '" + thread_display_name() + "' (" + std::to_string(::syscall(SYS_gettid)) +
                        ") panicked at " + std::string(location) + ":\n" + std::string(message) + "\n";
    if (backtraces_enabled()) {
        block += backtrace;
    } else if (!first_failure_seen.exchange(true)) {
        block += "note: run with `" + std::string(setting::backtrace) +
                 "=1` environment variable to display a backtrace\n";
    }
    capture::write_failure_text(block);
}

}  // namespace runner
