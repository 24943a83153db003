#include <algorithm>
#include <iostream>
#include <vector>

#include "vesk/commands.h"
#include "vesk/environment.h"
#include "vesk/listener.h"

namespace vesk {

int run_list() {
    auto home = qel_home();
    if (!home) {
        std::cerr << "vesk: neither QEL_HOME nor HOME is set" << std::endl;
        return exit_failure;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(mailbox_root(*home), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_valid_vesk_name(name) && it->is_directory(ec)) names.push_back(name);
    }
    if (names.empty()) {
        std::cerr << "No vesks." << std::endl;
        return exit_ok;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto record = read_listener_record(mailbox_root(*home) / name);
        std::cout << name;
        if (record && process_alive(record->pid)) std::cout << "\tlistening (pid " << record->pid << ")";
        else std::cout << "\tidle";
        std::cout << '\n';
    }
    std::cout << std::flush;
    return exit_ok;
}

}  // namespace vesk
