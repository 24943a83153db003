#include "vesk/handoff_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "handoff/install_path.h"
#include "handoff/json.h"
#include "handoff/same_file.h"
#include "vesk/command_line.h"
#include "vesk/environment.h"
#include "vesk/io.h"

extern char** environ;

namespace vesk {

namespace {

constexpr std::size_t max_manifest_bytes = 16 * 1024 * 1024;

}  // namespace

std::optional<std::filesystem::path> pending_handoff_target() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    auto text = read_file(*home / ".claude" / "plugins" / "installed_plugins.json", max_manifest_bytes);
    if (!text) return std::nullopt;
    auto parsed = handoff::json::parse(*text);
    auto* manifest = std::get_if<handoff::json::Value>(&parsed);
    if (!manifest) return std::nullopt;
    auto install_path = handoff::extract_install_path(*manifest);
    if (!install_path || install_path->empty()) return std::nullopt;
    // A path with a NUL cannot name a file; the system would act on the part
    // before it, which is not the file the manifest names.
    if (install_path->find('\0') != std::string_view::npos) return std::nullopt;
    std::filesystem::path target = std::filesystem::path(*install_path) / exe_name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(target, ec) || ::access(target.c_str(), X_OK) != 0) return std::nullopt;
    if (handoff::is_same_file(target, self_exe())) return std::nullopt;
    return target;
}

std::optional<int> perform_handoff(const std::optional<std::string>& vesk_name, char** argv) {
    auto target = pending_handoff_target();
    if (!target) return std::nullopt;
    // Under a wrapper the wrapper performs the hand-off; the guard below
    // only stops this process from doing it itself.
    if (env_flag("VESK_UNDER_WRAPPER")) {
        err("HANDOFF_DEFER:" + vesk_name.value_or("") + " target=" + target->string() + "\n");
        return exit_deferred;
    }
    if (env_flag("QEL_TRAMPOLINE_GUARD")) return std::nullopt;

    err("HANDOFF: trampoline -> " + target->string() + "\n");
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QEL_TRAMPOLINE_GUARD=", 21) != 0) env_strings.emplace_back(*e);
    env_strings.emplace_back("QEL_TRAMPOLINE_GUARD=1");  // the target must not hand off again
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = target->string();
    std::vector<char*> args{program.data()};
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ::execve(program.c_str(), args.data(), envp.data());
    err("trampoline exec failed: " + program + ": " + std::strerror(errno) + "\n");
    return exit_failure;
}

}  // namespace vesk
