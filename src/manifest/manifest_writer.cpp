/*
 * Turns a launcher manifest into JSON in two steps: one function builds the value tree, the other
 * serialises that tree to text. Optional parts that are unset are written as null instead of being
 * left out, so each top-level key appears in the output whatever the manifest holds.
 */
#include "manifest/manifest.h"

namespace kestran {

Json launcher_manifest_to_value(const LauncherManifest& manifest) {
    Json out = Json::object();
    // Both arms are built as Json so that the conditional has one type, whether the value or null
    // is chosen.
    out["schema_version"] =
        manifest.schema_version ? Json(*manifest.schema_version) : Json(nullptr);
    out["launcher"] = Json{{"version", manifest.launcher.version},
                           {"min_required_version", manifest.launcher.min_required_version},
                           {"download_url", manifest.launcher.download_url}};
    if (manifest.game) {
        const GameSection& game = *manifest.game;
        out["game"] = Json{{"version", game.version},
                           {"build_number", game.build_number},
                           {"size_bytes", game.size_bytes},
                           {"archive_url", game.archive_url},
                           {"manifest_hashes_url", game.manifest_hashes_url},
                           {"executable_rel_path", game.executable_rel_path}};
    } else {
        out["game"] = nullptr;
    }
    out["maintenance"] =
        Json{{"active", manifest.maintenance.active}, {"message", manifest.maintenance.message}};
    out["news_feed_url"] = manifest.news_feed_url ? Json(*manifest.news_feed_url) : Json(nullptr);
    return out;
}

std::string launcher_manifest_to_json(const LauncherManifest& manifest) {
    return json_to_string(launcher_manifest_to_value(manifest));
}

}  // namespace kestran
