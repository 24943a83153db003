// The listener registry below QEL_HOME/veskery: one directory per vesk with
// an inbox, a readiness marker and a listener record (info.json).
#pragma once

#include <filesystem>
#include <optional>
#include <cstdint>
#include <string>

namespace vesk {

struct ListenerRecord {
    std::string vesk_id;
    std::int64_t pid = 0;
    std::string mode;
};

std::filesystem::path mailbox_root(const std::filesystem::path& qel_home);

// Reads N/info.json; nullopt when it is missing, unreadable or malformed.
std::optional<ListenerRecord> read_listener_record(const std::filesystem::path& listener_dir);

// Whether the process with this id exists.
bool process_alive(std::int64_t pid);

// Writes the record of the running process as N/info.json (through a
// temporary file and a rename, so readers never see half a record).
bool write_listener_record(const std::filesystem::path& listener_dir, const std::string& name, bool psyche);

}  // namespace vesk
