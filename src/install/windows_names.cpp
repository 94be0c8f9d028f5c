#include "install/windows_names.h"

#include <unordered_map>

#include "common/paths.h"
#include "install/extract.h"

namespace kestran {

namespace {

Unexpected<std::string> refused(std::string_view name) {
    return fail(std::string(ZIP_TRAVERSAL_PREFIX) + std::string(name));
}

}  // namespace

Result<void> check_windows_entry_names(std::span<const std::string> names,
                                       std::string_view destination) {
    const std::string base = paths::windows_normalize(destination);
    // Folded target path -> the first name that leads there, and its path unfolded.
    struct First {
        std::string_view name;
        std::string path;
    };
    std::unordered_map<std::string, First> targets;
    for (const std::string& name : names) {
        std::string joined = paths::windows_normalize(paths::windows_join(destination, name));
        if (!paths::windows_starts_with(joined, base)) continue;
        if (paths::windows_unstorable_component(name)) return refused(name);
        if (!name.empty() && name.back() == '/') continue;  // folders may be named twice
        auto [at, fresh] =
            targets.try_emplace(paths::windows_fold_case(joined), First{name, joined});
        // The same path spelt twice is written twice, the later last, as everywhere.
        if (!fresh && at->second.path != joined) {
            return fail(std::string(SAME_FILE_PREFIX) + std::string(at->second.name) + " and " +
                        name);
        }
    }
    return {};
}

Result<void> check_windows_hash_names(const FileHashes& hashes) {
    for (const auto& [path, digest] : hashes) {
        (void)digest;
        if (paths::windows_unstorable_component(path)) return refused(path);
    }
    return {};
}

}  // namespace kestran
