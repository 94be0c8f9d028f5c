#include <limits>

#include "common/text.h"
#include "manifest/manifest.h"

namespace kestran {

namespace {

// Each number has three texts: a JSON number that does not fit, a string that does not parse, and
// a value of another kind.
constexpr const char* BUILD_NUMBER_NOT_U32 = "build_number is not a u32";
constexpr const char* BUILD_NUMBER_STRING_NOT_U32 = "build_number string is not a u32";
constexpr const char* BUILD_NUMBER_NOT_NUMBER = "build_number must be a number";
constexpr const char* SIZE_BYTES_NOT_U64 = "size_bytes is not a u64";
constexpr const char* SIZE_BYTES_STRING_NOT_U64 = "size_bytes string is not a u64";
constexpr const char* SIZE_BYTES_NOT_NUMBER = "size_bytes must be a number";

// What the tolerant reader puts in place of a member of the wrong kind.
constexpr const char* LENIENT_MIN_REQUIRED_VERSION = "0.1.0";
// Used only when the member is present with the wrong kind; if it is missing, the tolerant reader
// leaves out the whole game section.
constexpr const char* LENIENT_EXECUTABLE_REL_PATH = "KESTRAN.exe";

// Trimmed, then at most one "+", then one or more ASCII digits within `max`.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t max) {
    text = trim(text);
    // Only one sign is dropped: "+42" gives 42, while "++42" and "-42" fail the digit test and a
    // lone "+" fails the empty test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With max 4294967295 and value 429496729,
        // a next digit 5 passes because (max - 5) / 10 is 429496729, but 6 gives 429496728 and is
        // refused. max must be at least 9, or max - digit would itself wrap.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// Accepts a number or its text form, and null as 0, the same value a missing member leaves. The
// value is read whole before its kind is judged.
JsonResult<std::uint32_t> deserialize_build_number(JsonReader& reader) {
    KESTRAN_TRY_ASSIGN(JsonValue value, reader.read_value());
    switch (value.kind) {
        case JsonValue::Kind::Null:
            return std::uint32_t{0};
        case JsonValue::Kind::Number:
            // Whole numbers up to 4294967295 pass; a negative one, or 4294967296, is refused
            // instead of being cut to 32 bits.
            if (value.is_unsigned() &&
                value.number.u <= std::numeric_limits<std::uint32_t>::max()) {
                return static_cast<std::uint32_t>(value.number.u);
            }
            return json_fail(BUILD_NUMBER_NOT_U32);
        case JsonValue::Kind::String: {
            auto parsed =
                parse_unsigned_text(value.string, std::numeric_limits<std::uint32_t>::max());
            if (!parsed) return json_fail(BUILD_NUMBER_STRING_NOT_U32);
            // The narrowing loses nothing, as the parser was given the 32-bit maximum as its
            // limit.
            return static_cast<std::uint32_t>(*parsed);
        }
        default:
            return json_fail(BUILD_NUMBER_NOT_NUMBER);
    }
}

// Follows the same scheme as deserialize_build_number with a 64-bit limit, but also takes
// floating-point numbers.
JsonResult<std::uint64_t> deserialize_size_bytes(JsonReader& reader) {
    KESTRAN_TRY_ASSIGN(JsonValue value, reader.read_value());
    switch (value.kind) {
        case JsonValue::Kind::Null:
            return std::uint64_t{0};
        case JsonValue::Kind::Number:
            switch (value.number.kind) {
                case JsonNumber::Kind::Unsigned:
                    return value.number.u;
                case JsonNumber::Kind::Negative:
                    return json_fail(SIZE_BYTES_NOT_U64);
                case JsonNumber::Kind::Float: {
                    double f = value.number.f;
                    // -0.0 compares equal to zero and is accepted with it.
                    if (!(f >= 0.0)) return json_fail(SIZE_BYTES_NOT_U64);
                    // The constant is 2^64, the first double past the range. Converting it or
                    // anything larger to 64 bits would be undefined behaviour, so such sizes
                    // become the maximum. The 64-bit maximum itself has no exact double, which is
                    // why the test uses 2^64 with >=.
                    if (f >= 18446744073709551616.0)
                        return std::numeric_limits<std::uint64_t>::max();
                    // The conversion drops the fraction: 1536.9 gives 1536.
                    return static_cast<std::uint64_t>(f);
                }
            }
            // Each case above returns; this line keeps a number of any other kind from falling
            // through into the string case.
            return json_fail(SIZE_BYTES_NOT_U64);
        case JsonValue::Kind::String: {
            auto parsed =
                parse_unsigned_text(value.string, std::numeric_limits<std::uint64_t>::max());
            if (!parsed) return json_fail(SIZE_BYTES_STRING_NOT_U64);
            return *parsed;
        }
        default:
            return json_fail(SIZE_BYTES_NOT_NUMBER);
    }
}

// A message of an unexpected kind gives empty text, not an error, so it cannot make the strict
// pass fail. Malformed JSON still does, through read_value.
JsonResult<std::string> deserialize_maintenance_message(JsonReader& reader) {
    KESTRAN_TRY_ASSIGN(JsonValue value, reader.read_value());
    if (value.is_string()) return std::move(value.string);
    if (value.is_object()) {
        // The order here is the preference, whatever the order in the document: {"en":"Back
        // soon","ru":" "} gives "Back soon", because the blank "ru" is passed over.
        for (const char* language : {"ru", "en", "zh"}) {
            const JsonValue* text = value.find(language);
            if (text == nullptr || !text->is_string()) continue;
            std::string_view trimmed = trim(text->string);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return std::string();
}

JsonResult<std::optional<std::string>> deserialize_optional_trimmed_text(JsonReader& reader) {
    KESTRAN_TRY_ASSIGN(JsonValue value, reader.read_value());
    // A wrong kind counts as not given, so a news address of 5 or false does not spoil the rest of
    // the manifest.
    if (!value.is_string()) return std::optional<std::string>();
    std::string_view trimmed = trim(value.string);
    if (trimmed.empty()) return std::optional<std::string>();
    // Copies the text out, since trimmed only points into value, which ends with this call.
    return std::optional<std::string>(std::string(trimmed));
}

JsonResult<LauncherSection> deserialize_launcher_section(JsonReader& reader) {
    LauncherSection section;
    // The callback's index is a name's position in this list, so the list and the switch must
    // change together. The flag marks a member that must be present.
    KESTRAN_TRY_VOID(reader.read_record(
        "struct LauncherSection",
        {{"version", true}, {"min_required_version", true}, {"download_url", true}},
        [&](std::size_t index) -> JsonResult<void> {
            // All three members are strings, so one read before the switch serves every index.
            KESTRAN_TRY_ASSIGN(std::string text, reader.read_string());
            switch (index) {
                case 0:
                    section.version = std::move(text);
                    break;
                case 1:
                    section.min_required_version = std::move(text);
                    break;
                default:
                    section.download_url = std::move(text);
                    break;
            }
            return {};
        }));
    return section;
}

JsonResult<std::optional<GameSection>> deserialize_game_section(JsonReader& reader) {
    // A null is consumed here and ends the section; otherwise the reader stays at the value for
    // read_record to take.
    KESTRAN_TRY_ASSIGN(const bool is_null, reader.read_null());
    if (is_null) return std::optional<GameSection>();
    GameSection section;
    // build_number and size_bytes may be missing and then keep the 0 from GameSection. The case
    // numbers below follow this list's order.
    KESTRAN_TRY_VOID(reader.read_record(
        "struct GameSection",
        {{"version", true},
         {"build_number", false},
         {"size_bytes", false},
         {"archive_url", true},
         {"manifest_hashes_url", true},
         {"executable_rel_path", true}},
        [&](std::size_t index) -> JsonResult<void> {
            switch (index) {
                case 0:
                    KESTRAN_TRY_SET(section.version, reader.read_string());
                    break;
                case 1:
                    // Goes through the looser number reader, so "1024" in quotes is as good as
                    // 1024.
                    KESTRAN_TRY_SET(section.build_number, deserialize_build_number(reader));
                    break;
                case 2:
                    KESTRAN_TRY_SET(section.size_bytes, deserialize_size_bytes(reader));
                    break;
                case 3:
                    KESTRAN_TRY_SET(section.archive_url, reader.read_string());
                    break;
                case 4:
                    KESTRAN_TRY_SET(section.manifest_hashes_url, reader.read_string());
                    break;
                default:
                    KESTRAN_TRY_SET(section.executable_rel_path, reader.read_string());
                    break;
            }
            return {};
        }));
    return std::optional<GameSection>(std::move(section));
}

JsonResult<MaintenanceSection> deserialize_maintenance_section(JsonReader& reader) {
    MaintenanceSection section;
    // Both members may be missing, which leaves maintenance off with an empty message.
    KESTRAN_TRY_VOID(reader.read_record(
        "struct MaintenanceSection", {{"active", false}, {"message", false}},
        [&](std::size_t index) -> JsonResult<void> {
            // The flag has to be a real boolean, while the message accepts any kind of value.
            if (index == 0) {
                KESTRAN_TRY_SET(section.active, reader.read_bool());
            } else {
                KESTRAN_TRY_SET(section.message, deserialize_maintenance_message(reader));
            }
            return {};
        }));
    return section;
}

JsonResult<LauncherManifest> deserialize_launcher_manifest(std::string_view text) {
    JsonReader reader(text);
    LauncherManifest manifest;
    // Only launcher is required; the other members keep their defaults when missing. A failure in
    // any nested reader leaves through the callback and ends the whole read.
    KESTRAN_TRY_VOID(reader.read_record(
        "struct LauncherManifest",
        {{"schema_version", false},
         {"launcher", true},
         {"game", false},
         {"maintenance", false},
         {"news_feed_url", false}},
        [&](std::size_t index) -> JsonResult<void> {
            switch (index) {
                case 0: {
                    // null and a missing member both end as no schema version.
                    KESTRAN_TRY_ASSIGN(const bool is_null, reader.read_null());
                    if (is_null) {
                        manifest.schema_version.reset();
                    } else {
                        KESTRAN_TRY_SET(manifest.schema_version, reader.read_u32());
                    }
                    break;
                }
                case 1:
                    KESTRAN_TRY_SET(manifest.launcher, deserialize_launcher_section(reader));
                    break;
                case 2:
                    KESTRAN_TRY_SET(manifest.game, deserialize_game_section(reader));
                    break;
                case 3:
                    KESTRAN_TRY_SET(manifest.maintenance, deserialize_maintenance_section(reader));
                    break;
                default:
                    KESTRAN_TRY_SET(manifest.news_feed_url,
                                    deserialize_optional_trimmed_text(reader));
                    break;
            }
            return {};
        }));
    // Has to follow the record: it checks that nothing but the manifest stands in the text.
    KESTRAN_TRY_VOID(reader.finish());
    return manifest;
}

// Works on a finished tree, so the text must still be valid JSON with an object at the top; only
// the kinds and presence of members are treated loosely.
std::optional<LauncherManifest> parse_manifest_lenient(std::string_view text) {
    JsonResult<JsonValue> document = parse_json_document(text);
    if (!document || !document->is_object()) return std::nullopt;
    const JsonValue& root = *document;

    LauncherManifest manifest;
    const JsonValue* launcher = root.find("launcher");
    if (launcher == nullptr || !launcher->is_object()) return std::nullopt;
    const JsonValue* version = launcher->find("version");
    const JsonValue* min_required = launcher->find("min_required_version");
    const JsonValue* download_url = launcher->find("download_url");
    // Only version has to be a string. The other two must merely be present: a
    // min_required_version of 2 becomes "0.1.0", and a download_url of null becomes empty text.
    if (version == nullptr || !version->is_string() || min_required == nullptr ||
        download_url == nullptr) {
        return std::nullopt;
    }
    manifest.launcher.version = version->string;
    manifest.launcher.min_required_version =
        min_required->is_string() ? min_required->string : LENIENT_MIN_REQUIRED_VERSION;
    manifest.launcher.download_url =
        download_url->is_string() ? download_url->string : std::string();

    if (const JsonValue* schema = root.find("schema_version");
        schema != nullptr && schema->is_unsigned()) {
        manifest.schema_version = static_cast<std::uint32_t>(schema->number.u);
    }

    // An unusable game section is left out and the rest of the manifest survives, whereas a bad
    // launcher section above gives up the whole rescue.
    if (const JsonValue* game = root.find("game"); game != nullptr && game->is_object()) {
        const JsonValue* game_version = game->find("version");
        const JsonValue* archive_url = game->find("archive_url");
        const JsonValue* hashes_url = game->find("manifest_hashes_url");
        const JsonValue* executable = game->find("executable_rel_path");
        // version and archive_url must be strings, as nothing replaces them; the other two need
        // only be present, because a wrong kind has a replacement below.
        if (game_version != nullptr && game_version->is_string() && archive_url != nullptr &&
            archive_url->is_string() && hashes_url != nullptr && executable != nullptr) {
            GameSection section;
            section.version = game_version->string;
            if (const JsonValue* build = game->find("build_number");
                build != nullptr && build->is_unsigned()) {
                section.build_number = static_cast<std::uint32_t>(build->number.u);
            }
            // Only an unsigned number is taken; anything else, quoted digits included, leaves 0.
            if (const JsonValue* size = game->find("size_bytes");
                size != nullptr && size->is_unsigned()) {
                section.size_bytes = size->number.u;
            }
            section.archive_url = archive_url->string;
            section.manifest_hashes_url =
                hashes_url->is_string() ? hashes_url->string : std::string();
            section.executable_rel_path =
                executable->is_string() ? executable->string : LENIENT_EXECUTABLE_REL_PATH;
            manifest.game = std::move(section);
        }
    }

    if (const JsonValue* maintenance = root.find("maintenance"); maintenance != nullptr) {
        // Only the flag is carried over; the message of a rescued manifest stays empty.
        if (const JsonValue* active = maintenance->find("active");
            active != nullptr && active->is_bool()) {
            manifest.maintenance.active = active->boolean;
        }
    }

    // An empty address counts as none; any other text is kept as written, without the strict
    // reader's trimming.
    if (const JsonValue* news = root.find("news_feed_url");
        news != nullptr && news->is_string() && !news->string.empty()) {
        manifest.news_feed_url = news->string;
    }
    return manifest;
}

JsonResult<LauncherManifest> read_launcher_manifest(std::string_view text) {
    JsonResult<LauncherManifest> strict = deserialize_launcher_manifest(text);
    if (strict) return strict;
    // Starts again from the text, so nothing from a half-filled strict result leaks into the
    // rescued manifest.
    if (std::optional<LauncherManifest> rescued = parse_manifest_lenient(text))
        return std::move(*rescued);
    // The tolerant reader gives no reason when it refuses, so the strict error is the one that can
    // say what was wrong.
    return strict;
}

}  // namespace kestran
