// The deprecated --logfile: one line per listed or completed case.
#pragma once

#include <string>

#include "runner/events.h"

namespace runner {

// Created or truncated on open. Every write throws OutputError when the file
// refuses it.
class LogFile {
public:
    explicit LogFile(const std::string& path);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // "test NAME"
    void write_listed(const TestCase& desc);
    // "ok NAME", "failed: MESSAGE NAME", "ignored: REASON NAME", ... with the
    // elapsed time when the case was timed.
    void write_result(const CompletedCase& record);

private:
    void write(std::string_view line);

    int fd_;
};

}  // namespace runner
