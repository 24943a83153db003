/*
 * Keeps the info.json record that tells other processes who is listening for a vesk. run_poll
 * writes it when it registers and reads it before starting and when unregistering; run_list reads
 * it to show the state. A record can outlast its process, so both pass the pid to process_alive
 * before they call a listener live.
 */
#include "vesk/listener.h"

#include <chrono>
#include <ctime>

#include "handoff/json.h"
#include "vesk/raw_io.h"
#include "platform/process.h"

namespace vesk {

namespace {

constexpr std::size_t max_record_bytes = 64 * 1024;

std::string utc_now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (const std::tm* converted = std::gmtime(&now)) utc = *converted;  // the tool has a single thread
    char text[32];
    // With a four-digit year the result is 20 characters plus the NUL, well within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

std::filesystem::path mailbox_root(const std::filesystem::path& qel_home) { return qel_home / "veskery"; }

std::optional<ListenerRecord> read_listener_record(const std::filesystem::path& listener_dir) {
    auto text = read_file(listener_dir / "info.json", max_record_bytes);
    if (!text) return std::nullopt;
    auto parsed = handoff::json::parse(*text);
    auto* root = std::get_if<handoff::json::Value>(&parsed);
    const handoff::json::Object* object = root ? root->as_object() : nullptr;
    if (!object) return std::nullopt;
    ListenerRecord record;
    const handoff::json::Value* pid = object->find("pid");
    const double* pid_number = pid ? pid->as_number() : nullptr;
    // The range is tested before the cast, because converting a double that does not fit the
    // integer type is undefined. The round trip then refuses fractions: 1234.5 becomes 1234, which
    // differs, while 1234.0 passes.
    if (!pid_number || *pid_number < 1 || *pid_number > 4194304 || *pid_number != static_cast<double>(static_cast<std::int64_t>(*pid_number)))
        return std::nullopt;
    record.pid = static_cast<std::int64_t>(*pid_number);
    // Only the pid is required; a missing or non-string vesk_id or mode leaves that field empty
    // and the record still counts.
    if (const auto* id = object->find("vesk_id"); id && id->as_string()) record.vesk_id = *id->as_string();
    if (const auto* mode = object->find("mode"); mode && mode->as_string()) record.mode = *mode->as_string();
    return record;
}

bool process_alive(std::int64_t pid) { return platform::process_alive(pid); }

bool write_listener_record(const std::filesystem::path& listener_dir, const std::string& name, bool psyche) {
    // Names are restricted to plain characters, so no escaping is needed.
    std::string record = "{\"vesk_id\":\"" + name + "\",\"started\":\"" + utc_now() + "\",\"mode\":\"" +
                         (psyche ? "psyche" : "listen") + "\",\"pid\":" + std::to_string(static_cast<std::int64_t>(platform::process_id())) +
                         ",\"session_id\":\"vesk-" + std::to_string(static_cast<std::int64_t>(platform::process_id())) + "\",\"state\":\"listener\"}";
    // The temporary file sits in the same directory so that the rename stays within one file
    // system, and the process id in its name keeps two processes registering at once from writing
    // to the same file.
    std::filesystem::path temporary = listener_dir / ("info.json.tmp" + std::to_string(static_cast<std::int64_t>(platform::process_id())));
    std::error_code ec;
    if (write_file(temporary, record)) {
        std::filesystem::rename(temporary, listener_dir / "info.json", ec);
        if (!ec) return true;
    }
    // Part of a record, or none, may have been written.
    std::filesystem::remove(temporary, ec);
    return false;
}

}  // namespace vesk
