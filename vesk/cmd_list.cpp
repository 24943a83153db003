/*
 * Lists the vesks that have a directory under the mailbox root, sorted by name and marked as
 * listening or idle. The names are collected first, then each one's listener record is read.
 */
#include <algorithm>
#include <vector>

#include "vesk/commands.h"
#include "vesk/locations.h"
#include "vesk/raw_io.h"
#include "platform/text.h"
#include "vesk/listener.h"

namespace vesk {

int run_list() {
    auto home = qel_home();
    if (!home) {
        err("vesk: neither QEL_HOME nor HOME is set\n");
        return exit_failure;
    }
    std::vector<std::string> names;
    std::error_code ec;
    // A missing mailbox root sets ec, so the loop body never runs and the command still ends with
    // exit_ok.
    for (std::filesystem::directory_iterator it(mailbox_root(*home), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = platform::utf8_of(it->path().filename());
        if (is_valid_vesk_name(name) && it->is_directory(ec)) names.push_back(name);
    }
    if (names.empty()) {
        err("No vesks.\n");
        return exit_ok;
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) {
        auto record = read_listener_record(mailbox_root(*home) / name);
        listing += name;
        // The record alone proves nothing, since a killed listener leaves its info.json behind.
        if (record && process_alive(record->pid)) listing += "\tlistening (pid " + std::to_string(record->pid) + ")\n";
        else listing += "\tidle\n";
    }
    out(listing);
    return exit_ok;
}

}  // namespace vesk
