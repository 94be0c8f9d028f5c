#pragma once
// Which shell and plug-in operations the page may call, by command key and calling window.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

struct CommandGrant {
    std::optional<std::string> scope_id;
    std::vector<std::string> window_patterns;  // globs over window labels
    std::vector<std::string> webview_patterns;
    std::optional<std::string> remote_url;  // nullopt: embedded local content only
};

struct PermissionTable {
    // Keyed "plugin:GROUP|OP", ordered by key text.
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;

    // The grants that let this call through; empty when it is refused.
    std::vector<const CommandGrant*> matching(std::string_view key, std::string_view window_label,
                                              bool local_content) const;
    bool allows(std::string_view key, std::string_view window_label, bool local_content) const {
        return !matching(key, window_label, local_content).empty();
    }
};

// "Command NAME not allowed by ACL".
std::string acl_refusal_text(std::string_view name);

// One generated line of the capability description: a key granted to a window pattern.
struct GeneratedGrant {
    std::string_view key;
    std::string_view window_pattern;
};
const std::vector<GeneratedGrant>& generated_grants();

PermissionTable build_permission_table();

// Glob match with "*" and "?" over the whole text.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kestran
