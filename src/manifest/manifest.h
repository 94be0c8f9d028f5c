#pragma once
// The launcher manifest: the records, the strict reader, the tolerant reader that rescues a
// manifest with a malformed optional part, and the writer of the normalised reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_reader.h"

namespace kestran {

struct LauncherSection {
    std::string version;
    std::string min_required_version;
    std::string download_url;

    bool operator==(const LauncherSection&) const = default;
};

struct GameSection {
    std::string version;
    std::uint32_t build_number = 0;
    std::uint64_t size_bytes = 0;
    std::string archive_url;
    std::string manifest_hashes_url;
    std::string executable_rel_path;

    bool operator==(const GameSection&) const = default;
};

struct MaintenanceSection {
    bool active = false;
    std::string message;

    bool operator==(const MaintenanceSection&) const = default;
};

struct LauncherManifest {
    std::optional<std::uint32_t> schema_version;
    LauncherSection launcher;
    std::optional<GameSection> game;
    MaintenanceSection maintenance;
    std::optional<std::string> news_feed_url;

    bool operator==(const LauncherManifest&) const = default;
};

// Strict reader: the whole text is one manifest, every member by its rule, or an error.
JsonResult<LauncherManifest> deserialize_launcher_manifest(std::string_view text);

// Tolerant reader: the text as a plain JSON value, rebuilt member by member with looser rules.
std::optional<LauncherManifest> parse_manifest_lenient(std::string_view text);

// Strict first, then tolerant; when both refuse, the strict reader's error.
JsonResult<LauncherManifest> read_launcher_manifest(std::string_view text);

// The reply: five members in fixed order, sections in declaration order, compact.
Json launcher_manifest_to_value(const LauncherManifest& manifest);
std::string launcher_manifest_to_json(const LauncherManifest& manifest);

// Member readers of the strict reader; each reads one value at the reader's position.
JsonResult<LauncherSection> deserialize_launcher_section(JsonReader& reader);
// Null gives none.
JsonResult<std::optional<GameSection>> deserialize_game_section(JsonReader& reader);
JsonResult<MaintenanceSection> deserialize_maintenance_section(JsonReader& reader);
// Any value: a string as is; an object's first non-blank "ru", "en" or "zh", trimmed; else "".
JsonResult<std::string> deserialize_maintenance_message(JsonReader& reader);
// Any value: a string trimmed, none when that leaves nothing; any other kind none.
JsonResult<std::optional<std::string>> deserialize_optional_trimmed_text(JsonReader& reader);
JsonResult<std::uint32_t> deserialize_build_number(JsonReader& reader);
JsonResult<std::uint64_t> deserialize_size_bytes(JsonReader& reader);

}  // namespace kestran
