/*
 * Runs the listener for one vesk: it checks for another live listener, registers itself, loops
 * over the inbox until it is done or told to stop, then unregisters. Each round either delivers
 * the waiting messages or waits one pulse. The stop handler only sets stop_requested, which the
 * wait and the loop check, so the cleanup runs in normal code.
 */
#include <algorithm>
#include <csignal>
#include <chrono>
#include <thread>
#include <vector>

#include "vesk/commands.h"
#include "vesk/locations.h"
#include "vesk/raw_io.h"
#include "vesk/listener.h"
#include "platform/process.h"
#include "platform/stop.h"
#include "platform/text.h"

namespace vesk {

namespace {

// A signal handler may safely write this type, and volatile makes the loops read it afresh each
// time.
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

namespace fs = std::filesystem;

constexpr std::size_t max_message_bytes = 16 * 1024 * 1024;

std::vector<fs::path> waiting_messages(const fs::path& inbox) {
    std::vector<fs::path> messages;
    std::error_code ec;
    for (fs::directory_iterator it(inbox, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".msg" && it->is_regular_file(ec)) messages.push_back(it->path());
    // Directory order is unspecified; sorting by path makes the order of delivery repeatable.
    std::sort(messages.begin(), messages.end());
    return messages;
}

// Prints the waiting messages. A regular listener then moves them to
// `delivered`; a hand-off child leaves them for the listener it takes over
// from. Returns how many were printed.
std::size_t deliver(const fs::path& listener_dir, const std::string& name, bool handoff_child) {
    auto messages = waiting_messages(listener_dir / "inbox");
    for (const fs::path& message : messages) {
        auto text = read_file(message, max_message_bytes);
        if (!text) {
            err("vesk: cannot read " + platform::utf8_of(message) + "\n");
            continue;
        }
        out("[" + name + "] " + platform::utf8_of(message.stem()) + ": " + *text + "\n");
        if (handoff_child) continue;
        std::error_code ec;
        fs::create_directories(listener_dir / "delivered", ec);
        // The move comes after the print, so a process that dies in between leaves the message in
        // the inbox to be printed again. A file of the same name already in delivered is replaced.
        if (!ec) fs::rename(message, listener_dir / "delivered" / message.filename(), ec);
        if (ec) err("vesk: could not move " + platform::utf8_of(message) + " to delivered: " + ec.message() + "\n");
    }
    return messages.size();
}

// Waits one pulse; false when a stop was requested meanwhile.
bool wait_pulse(unsigned seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (stop_requested) return false;
        // Slices of at most 100 ms let a stop request end a long pulse early. With 30 ms left the
        // slice is 30 ms, and a negative remainder returns at once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
    }
    return !stop_requested;
}

void unregister(const fs::path& listener_dir) {
    std::error_code ec;
    fs::remove(listener_dir / "ready", ec);
    // Another process, such as a hand-off child, may have registered here since, so the record is
    // removed only while it still carries this process's id.
    if (auto record = read_listener_record(listener_dir); record && record->pid == static_cast<std::int64_t>(platform::process_id()))
        fs::remove(listener_dir / "info.json", ec);
}

}  // namespace

int run_poll(const PollCommand& poll) {
    auto home = qel_home();
    if (!home) {
        err("vesk: neither QEL_HOME nor HOME is set\n");
        return exit_failure;
    }
    const fs::path listener_dir = mailbox_root(*home) / poll.name;
    const bool handoff_child = env_flag("VESK_HANDOFF_CHILD");

    // A record left by a dead process, or one with this process's own id, does not block the start
    // and is overwritten below. A hand-off child may start beside a live listener.
    if (auto record = read_listener_record(listener_dir);
        record && record->pid != static_cast<std::int64_t>(platform::process_id()) && process_alive(record->pid)) {
        if (!handoff_child) {
            err("DUPLICATE: vesk " + poll.name + " already has a live listener (pid " + std::to_string(record->pid) +
                ")\n");
            return exit_failure;
        }
    }

    // Before registering: a stop requested as soon as the readiness marker
    // exists must still find the handler that unregisters.
    platform::on_stop_request(request_stop);
    std::error_code ec;
    fs::create_directories(listener_dir / "inbox", ec);
    if (ec) {
        err("vesk: cannot create " + platform::utf8_of(listener_dir / "inbox") + ": " + ec.message() + "\n");
        return exit_failure;
    }
    // The marker is written only once the record is in place, so whoever waits for ready can then
    // read info.json.
    if (!write_listener_record(listener_dir, poll.name, poll.psyche) || !write_file(listener_dir / "ready", "")) {
        err("vesk: cannot register the listener in " + platform::utf8_of(listener_dir) + "\n");
        return exit_failure;
    }

    for (;;) {
        // Only an empty inbox waits; after a delivery the next round, if there is one, scans again
        // at once. A stop during the wait skips the PULSE_TRIGGER line.
        if (deliver(listener_dir, poll.name, handoff_child) == 0) {
            if (!wait_pulse(poll.pulse_interval_seconds)) break;
            out("PULSE_TRIGGER\n");
        }
        if (poll.once || stop_requested) break;
    }
    unregister(listener_dir);
    return exit_ok;
}

}  // namespace vesk
