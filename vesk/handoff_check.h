// Hand-off to a newer copy of the tool named by the host's plugin manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// The executable to hand off to: the plugin manifest under the home names an
// install directory holding a vesk executable that is not the running file.
// A missing or malformed manifest counts as no hand-off.
std::optional<std::filesystem::path> pending_handoff_target();

// Acts on a pending hand-off before a command runs. Returns the exit status
// when the process must end here (deferral to the wrapper, failed exec);
// nullopt when the command should run in this process. On success the
// process is replaced and this does not return.
std::optional<int> perform_handoff(const std::optional<std::string>& vesk_name, const std::vector<std::string>& args);

}  // namespace vesk
