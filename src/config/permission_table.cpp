/*
 * Decides which grants let a command through, by its key, the window label and whether the content
 * is local. build_permission_table fills only the allowed map from the generated grants.
 * PermissionTable::matching reads denied first, and a key found in neither map is refused.
 */
#include "config/permission_table.h"

namespace kestran {

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // With "a*c" on "abcc", the pattern is used up at the first c with text left over, so
            // the star grows to "bc" and the last c matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

bool grant_matches(const CommandGrant& grant, std::string_view window_label, bool local_content) {
    // A grant with a remote_url applies to remote content only, one without it to local content
    // only.
    if (grant.remote_url ? local_content : !local_content) return false;
    for (const auto& pattern : grant.window_patterns) {
        if (glob_match(pattern, window_label)) return true;
    }
    return false;
}

}  // namespace

std::vector<const CommandGrant*> PermissionTable::matching(std::string_view key,
                                                           std::string_view window_label,
                                                           bool local_content) const {
    if (auto it = denied.find(key); it != denied.end()) {
        for (const auto& grant : it->second) {
            // One matching denial outweighs every allowed grant for the key.
            if (grant_matches(grant, window_label, local_content)) return {};
        }
    }
    std::vector<const CommandGrant*> out;
    if (auto it = allowed.find(key); it != allowed.end()) {
        for (const auto& grant : it->second) {
            // The pointers lead into this table's own vectors, so they hold only while the table
            // lives and its grants are unchanged.
            if (grant_matches(grant, window_label, local_content)) out.push_back(&grant);
        }
    }
    return out;
}

std::string acl_refusal_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

PermissionTable build_permission_table() {
    PermissionTable table;
    for (const auto& g : generated_grants()) {
        table.allowed[std::string(g.key)].push_back(
            CommandGrant{std::nullopt, {std::string(g.window_pattern)}, {}, std::nullopt});
    }
    return table;
}

}  // namespace kestran
