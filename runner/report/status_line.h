// The live status line: one line under the console report on a terminal,
// which shows how far the run is, how many cases failed so far, the cases
// in flight with how long each has run (the longest first) and the time
// elapsed, cut to the terminal's width:
//
//     37/200 done, 2 failed, 4.1s; running: parses_all 2.3s, slow_case 0.4s
//
// Its text is made anew at most ten times a second, by a thread of its own.
// The console report's text reaches the terminal through it
// (Output::share_terminal): the line is erased in the same write that
// carries a piece of report, and put back after it, so that one writer
// writes at a time and the line never stands in the report. At the end of
// the run it is erased for good, and what stays on the screen is the
// report alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/report/reporter.h"

namespace runner {

// Whether a run with these options draws the status line on `out`: the
// options want one (RunOptions::status_line) and `out` writes to a
// terminal.
bool status_line_wanted(const RunOptions& options, const Output& out);

class StatusLine final : public Reporter, public TerminalShare {
public:
    // Draws on the terminal that `console` writes to, which from now on
    // writes through this; `console` must outlive it. Redraws at most once
    // per `interval`.
    explicit StatusLine(Output& console, std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    // Stops the redraws, erases the line and gives `console` its terminal
    // back.
    ~StatusLine() override;
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // The redraws start with the run: a thread of their own (none when the
    // system has none to spare: then no line).
    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override;
    void repetition_start(std::size_t number, std::size_t of) override;
    void case_start(const TestCase& desc) override;
    void case_result(const CompletedCase& result) override;
    // The redraws stop and the line is erased: this must come before the
    // console report's, so that the summary is written without it.
    bool run_finish(const Tallies& tallies) override;

    int write_report(int fd, std::string_view text) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Running {
        const TestCase* desc;
        Clock::time_point since;
    };

    void redraw_loop();
    void stop();
    // The bytes that take the line off the screen, and put `text` there;
    // both note what then stands on the screen.
    std::string erase_locked();
    std::string draw_locked(const std::string& text);
    void follow_report_locked(std::string_view text);
    // Makes the line's text from what it shows now.
    void make_text_locked();

    Output& console_;
    const int fd_;
    const std::chrono::milliseconds interval_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread redrawer_;
    bool stopping_ = false;
    bool stopped_ = false;

    // What the line shows.
    Clock::time_point began_ = Clock::now();
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::vector<Running> in_flight_;

    // What stands on the screen. Until the report first writes, where the
    // cursor stands is not known, and nothing is drawn.
    bool cursor_known_ = false;
    std::string open_line_;      // the report's bytes after its last newline
    bool open_line_too_long_ = false;
    std::size_t columns_ = 80;
    std::string text_;           // the line's text as last made
    Clock::time_point made_at_{};
    bool broken_ = false;        // a write of the line failed: no more of it
};

// For a crash report written from a signal handler: waits for a write of
// the status line under way, takes the line off the screen, so that the
// report does not run into it, and stops it for the rest of the run (the
// run ends with the crash). Async-signal safe; nothing when there is no
// status line.
void erase_status_line_for_crash_report() noexcept;

}  // namespace runner
