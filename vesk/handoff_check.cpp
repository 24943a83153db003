#include "vesk/handoff_check.h"

#include "handoff/install_path.h"
#include "handoff/json.h"
#include "handoff/same_file.h"
#include "vesk/command_line.h"
#include "vesk/locations.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "vesk/raw_io.h"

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
    std::filesystem::path target = platform::path_from_utf8(*install_path) / exe_name();
    if (!platform::is_executable_file(target)) return std::nullopt;
    if (handoff::is_same_file(target, self_executable())) return std::nullopt;
    return target;
}

std::optional<int> perform_handoff(const std::optional<std::string>& vesk_name, const std::vector<std::string>& args) {
    auto target = pending_handoff_target();
    if (!target) return std::nullopt;
    // Under a wrapper the wrapper performs the hand-off; the guard below
    // only stops this process from doing it itself.
    if (env_flag("VESK_UNDER_WRAPPER")) {
        err("HANDOFF_DEFER:" + vesk_name.value_or("") + " target=" + platform::utf8_of(*target) + "\n");
        return exit_deferred;
    }
    if (env_flag("QEL_TRAMPOLINE_GUARD")) return std::nullopt;

    err("HANDOFF: trampoline -> " + platform::utf8_of(*target) + "\n");
    // The target must not hand off again.
    auto ran = platform::replace_process(*target, args, {"QEL_TRAMPOLINE_GUARD", "1"});
    if (auto* status = std::get_if<int>(&ran)) return *status;
    err("trampoline exec failed: " + platform::utf8_of(*target) + ": " + std::get<std::string>(ran) + "\n");
    return exit_failure;
}

}  // namespace vesk
