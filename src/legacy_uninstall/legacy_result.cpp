/*
 * Builds the replies to detecting and removing old launchers from a bare count, and turns them
 * into JSON. The detail text follows from the count: 2 gives "found_2" or "removed_2".
 */
#include "legacy_uninstall/legacy_uninstall.h"

namespace kestran {

LegacyDetectResult make_detect_result(std::uint32_t found_count) {
    return {found_count,
            found_count > 0 ? "found_" + std::to_string(found_count) : "nothing_found"};
}

LegacyUninstallResult make_uninstall_result(std::uint32_t removed_count) {
    // attempted is true for a count of 0 too, so removed_count alone tells the two outcomes apart.
    return {true, removed_count,
            removed_count > 0 ? "removed_" + std::to_string(removed_count) : "nothing_to_remove"};
}

Json to_json(const LegacyDetectResult& result) {
    Json json = Json::object();
    json["found_count"] = result.found_count;
    json["detail"] = result.detail;
    return json;
}

Json to_json(const LegacyUninstallResult& result) {
    Json json = Json::object();
    json["attempted"] = result.attempted;
    json["removed_count"] = result.removed_count;
    json["detail"] = result.detail;
    return json;
}

}  // namespace kestran
