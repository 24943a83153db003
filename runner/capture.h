// Per-thread output capture. While installed, writes to std::cout, std::cerr
// and std::clog from a thread that has a capture buffer go to that buffer, in
// the order written; other threads write through to the console as usual.
// Raw writes to file descriptors (printf, child processes) are not captured.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace runner::capture {

// Installs the capturing stream buffers for its lifetime.
class StreamRedirect {
public:
    StreamRedirect();
    ~StreamRedirect();
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The calling thread's capture buffer, or null. The buffer is owned by the
// caller of set_buffer and must outlive the capture.
std::string* buffer();
void set_buffer(std::string* buffer);

// Failure text: into the thread's capture buffer when it has one, otherwise
// straight to standard error.
void write_failure_text(std::string_view text);

}  // namespace runner::capture
