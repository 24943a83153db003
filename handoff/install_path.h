// Reading the host's plugin manifest (installed_plugins.json).
#pragma once

#include <optional>
#include <string_view>

#include "handoff/json.h"

namespace handoff {

// The plugin key whose install directory may hold a newer copy of the tool.
inline constexpr std::string_view plugin_key = "qel@nolvex";

// Returns the "installPath" of the first install record listed under
// "plugins" -> "qel@nolvex" in a parsed manifest. Absent when any step of
// that walk is missing or of the wrong type; later records are never read.
// The result borrows from `manifest` and stays valid while the tree lives.
std::optional<std::string_view> extract_install_path(const json::Value& manifest) noexcept;

}  // namespace handoff
