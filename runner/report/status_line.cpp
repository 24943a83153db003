#include "runner/report/status_line.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/file.h"
#include "runner/report/status_text.h"

namespace runner {

namespace {

// How the line stands on the screen, which a crash report's signal handler
// must read without the lock: not at all; on the cursor's row, the report's
// last line being closed; or on the row below the report's open last line,
// the cursor at the end of that line.
enum Drawn : int { not_drawn, at_line_start, below_open_line };
std::atomic<int> drawn{not_drawn};
std::atomic<bool> line_exists{false};
// A crash report has begun: the screen is its own from now on, and the line
// is drawn no more.
std::atomic<bool> crashed{false};
// The line's writer is writing to the terminal; a crash report waits until
// it is done (a little while at most) before it writes.
std::atomic<bool> writing{false};

// Marks the writer's turn at the terminal for a crash report to see.
struct Writing {
    Writing() { writing.store(true); }
    ~Writing() { writing.store(false); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
};

constexpr std::string_view erase_at_line_start = "\r\x1b[K";
constexpr std::string_view erase_below = "\x1b[J";  // from the cursor to the end of the screen
constexpr std::size_t longest_open_line = 4096;

}  // namespace

bool status_line_wanted(const RunOptions& options, const Output& out) {
    return options.status_line && out.fd() >= 0 && platform::is_terminal(out.fd());
}

StatusLine::StatusLine(Output& console, std::chrono::milliseconds interval)
    : console_(console), fd_(console.fd()), interval_(interval) {
    drawn = not_drawn;
    crashed = false;
    line_exists = true;
    console_.share_terminal(this);
}

StatusLine::~StatusLine() {
    stop();
    console_.share_terminal(nullptr);
    line_exists = false;
}

void StatusLine::run_start(std::size_t count, std::optional<std::uint64_t>) {
    std::lock_guard lock(mutex_);
    total_ = count;
    began_ = Clock::now();
    if (redrawer_.joinable() || stopped_) return;
    try {
        redrawer_ = std::thread([this] { redraw_loop(); });
    } catch (const std::system_error&) {
        // No thread to spare: the run goes on without the line.
    }
}

void StatusLine::repetition_start(std::size_t, std::size_t) {
    std::lock_guard lock(mutex_);
    done_ = 0;
}

void StatusLine::case_start(const TestCase& desc) {
    std::lock_guard lock(mutex_);
    in_flight_.push_back({&desc, Clock::now()});
}

void StatusLine::case_result(const CompletedCase& result) {
    std::lock_guard lock(mutex_);
    auto running = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const Running& r) { return r.desc == result.desc; });
    if (running != in_flight_.end()) in_flight_.erase(running);
    ++done_;
    if (result.outcome.is_failure()) ++failed_;
}

bool StatusLine::run_finish(const Tallies& tallies) {
    stop();
    return tallies.failed == 0;
}

void StatusLine::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (redrawer_.joinable()) redrawer_.join();
    std::lock_guard lock(mutex_);
    const Writing turn;
    const std::string erase = erase_locked();
    if (!erase.empty() && !crashed) platform::write_all(fd_, erase);
    stopped_ = true;
}

std::string StatusLine::erase_locked() {
    switch (drawn.exchange(not_drawn)) {
    case at_line_start: return std::string(erase_at_line_start);
    case below_open_line: return std::string(erase_below);
    default: return {};
    }
}

std::string StatusLine::draw_locked(const std::string& text) {
    if (!cursor_known_ || broken_ || stopped_ || stopping_ || crashed || text.empty()) return {};
    if (open_line_.empty()) {
        drawn = at_line_start;
        return "\r" + text;
    }
    // Below the open line, and back up to its end; only while it fits on
    // one row. A line of ASCII (and colour) has a width known for sure, and
    // the cursor goes to the column after it (an absolute column: some
    // consoles lose count of relative moves after a new row); another one
    // is written again.
    const std::size_t width = display_columns(open_line_);
    if (open_line_too_long_ || width + 1 >= columns_) return {};
    drawn = below_open_line;
    const std::string back = plain_with_colour(open_line_) ? "\x1b[" + std::to_string(width + 1) + "G"
                                                          : "\r" + open_line_;
    return "\n\r" + text + "\x1b[A" + back;
}

void StatusLine::follow_report_locked(std::string_view text) {
    const std::size_t newline = text.rfind('\n');
    if (newline != std::string_view::npos) {
        open_line_.assign(text.substr(newline + 1));
        open_line_too_long_ = false;
    } else if (!open_line_too_long_) {
        open_line_.append(text);
    }
    if (open_line_.size() > longest_open_line) {
        open_line_.clear();
        open_line_too_long_ = true;
    }
    cursor_known_ = true;
}

int StatusLine::write_report(int fd, std::string_view text) {
    std::lock_guard lock(mutex_);
    const Writing turn;
    if (crashed) return platform::write_all(fd, text);
    std::string before = erase_locked();
    follow_report_locked(text);
    // The line comes back at once: as it was, or made anew when the last
    // time it was made is a whole interval ago.
    if (!text_.empty() && Clock::now() - made_at_ >= interval_) make_text_locked();
    const std::string after = draw_locked(text_);
    constexpr std::size_t in_one_write = 64 * 1024;
    if (text.size() < in_one_write) {
        before.append(text);
        before.append(after);
        return platform::write_all(fd, before);
    }
    if (int error = platform::write_all(fd, before)) return error;
    if (int error = platform::write_all(fd, text)) return error;
    return platform::write_all(fd, after);
}

void StatusLine::make_text_locked() {
    const auto now = Clock::now();
    StatusSnapshot snapshot{done_, total_, failed_, now - began_, {}};
    for (const Running& r : in_flight_) snapshot.in_flight.push_back({r.desc->name, now - r.since});
    // Columns stay free at the end of the row: one, since a line that filled
    // the row would leave the cursor waiting to wrap; and two for the "^C"
    // that the terminal echoes when a person interrupts the run, which
    // would otherwise wrap onto a row of its own and leave the line above
    // it where the erase does not reach.
    constexpr std::size_t kept_free = 3;
    text_ = columns_ > kept_free ? status_text(snapshot, columns_ - kept_free) : std::string();
    made_at_ = now;
}

void StatusLine::redraw_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, interval_);
        if (stopping_ || broken_) break;
        const Writing turn;
        if (crashed) break;
        const int width = platform::terminal_columns(fd_);
        columns_ = width > 1 ? static_cast<std::size_t>(width) : 80;
        const std::string before = text_;
        make_text_locked();
        if (text_ == before && drawn != not_drawn) continue;
        std::string bytes = erase_locked();
        bytes += draw_locked(text_);
        if (!bytes.empty() && platform::write_all(fd_, bytes) != 0) broken_ = true;
    }
}

void erase_status_line_for_crash_report() noexcept {
    if (!line_exists) return;
    crashed.store(true);
    // A write of the line under way ends first; one that a stuck terminal
    // holds is not waited for long.
    for (long spins = 0; writing.load() && spins < 100'000'000; ++spins) {
    }
    switch (drawn.exchange(not_drawn)) {
    case at_line_start: platform::write_all(platform::stdout_fd, erase_at_line_start); break;
    case below_open_line: platform::write_all(platform::stdout_fd, erase_below); break;
    default: break;
    }
}

}  // namespace runner
