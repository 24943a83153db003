/*
 * Walks from plugins to the entry under plugin_key and on to its first record's installPath; a
 * step that is absent or of another kind leads to nullopt.
 */
#include "handoff/install_path.h"

namespace handoff {

std::optional<std::string_view> extract_install_path(const json::Value& manifest) noexcept {
    const json::Object* root = manifest.as_object();
    const json::Value* plugins = root ? root->find("plugins") : nullptr;
    const json::Object* by_key = plugins ? plugins->as_object() : nullptr;
    const json::Value* installs = by_key ? by_key->find(plugin_key) : nullptr;
    const json::Array* records = installs ? installs->as_array() : nullptr;
    if (!records || records->empty()) return std::nullopt;
    const json::Object* first = records->front().as_object();
    const json::Value* path = first ? first->find("installPath") : nullptr;
    const std::string* text = path ? path->as_string() : nullptr;
    if (!text) return std::nullopt;
    // The view refers to the manifest's own string, so the manifest must outlive it.
    return std::string_view(*text);
}

}  // namespace handoff
