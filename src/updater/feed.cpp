/*
 * Reads the updater settings, parses a feed body into one Release, and decides whether that
 * release is newer than the running version. check_for_update walks the endpoints in order and
 * hands each successful response to parse_feed. A transport error, a bad HTTP status or an
 * unusable feed moves it on to the next endpoint, while the first feed that parses settles the
 * answer. Nothing is downloaded or verified here: the url and signature are only carried along in
 * the Release.
 */
#include "common/http.h"
#include "common/text.h"
#include "updater/updater.h"

namespace kestran::updater {

namespace {

// A member of another type counts as absent, so a numeric "version" is reported as missing rather
// than converted.
std::optional<std::string> string_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result<Settings> settings_from_json(const Json& settings) {
    Settings out;
    if (settings.is_object()) {
        // Entries that are empty or not strings are skipped without an error. The order is kept
        // because check_for_update asks in that order.
        if (auto endpoints = settings.find("endpoints");
            endpoints != settings.end() && endpoints->is_array()) {
            for (const auto& endpoint : *endpoints)
                if (endpoint.is_string() && !endpoint.get<std::string>().empty())
                    out.endpoints.push_back(endpoint.get<std::string>());
        }
        out.pubkey = string_member(settings, "pubkey").value_or("");
    }
    if (out.endpoints.empty()) return fail("updater: no update endpoints are configured");
    // An empty key still checks for updates; parse_public_key refuses to install any.
    return out;
}

Result<Release> parse_feed(std::string_view body, std::string_view target) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test turns into an ordinary error.
    Json feed = Json::parse(body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return fail("update feed: the release description is not a JSON object");
    Release release;
    auto version = string_member(feed, "version");
    if (!version || trim(*version).empty()) return fail("update feed: missing version");
    release.version = std::string(trim(*version));
    // Refusing a malformed version here makes it this endpoint's failure, so the check can still
    // go on to the next one.
    KESTRAN_TRY_VOID(parse_version(release.version));
    release.notes = string_member(feed, "notes").value_or("");
    release.pub_date = string_member(feed, "pub_date");

    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object())
        return fail("update feed: missing platforms");
    // The key must match the target exactly; a feed that lacks it is an error, not "no update".
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object())
        return fail("update feed: no package for " + std::string(target));
    auto url = string_member(*entry, "url");
    auto signature = string_member(*entry, "signature");
    if (!url || url->empty())
        return fail("update feed: the " + std::string(target) + " package has no url");
    if (!signature || signature->empty())
        return fail("update feed: the " + std::string(target) + " package has no signature");
    release.url = *url;
    release.signature = *signature;
    return release;
}

Result<std::optional<Release>> check_for_update(const Settings& settings,
                                                std::string_view current_version,
                                                std::string_view target,
                                                const CheckOptions& options) {
    // Parsed before any request, so a malformed running version fails without touching the
    // network.
    KESTRAN_TRY_ASSIGN(const Version current, parse_version(current_version));
    http::ClientOptions client_options;
    client_options.total_timeout = options.timeout;
    auto client = http::Client::create(client_options);
    if (!client) return fail(client.error().text());

    std::string last_error = "updater: no update endpoints are configured";
    for (const auto& endpoint : settings.endpoints) {
        auto response = client->get(endpoint, {{"Accept", "application/json"}});
        if (!response) {
            last_error = response.error().text();
            continue;
        }
        if (!response->head.success()) {
            last_error = "update feed HTTP " + http::status_text(response->head.status) +
                         " for url (" + endpoint + ")";
            continue;
        }
        auto release = parse_feed(response->body, target);
        if (!release) {
            last_error = release.error();
            continue;
        }
        KESTRAN_TRY_ASSIGN(const Version offered, parse_version(release->version));
        // Equal or older ends the search with an empty success: running 1.4.0 and offered 1.4.0
        // compare as 0, and later endpoints are not asked.
        if (compare_versions(offered, current) <= 0) return std::optional<Release>();
        return std::optional<Release>(std::move(*release));
    }
    return fail(last_error);
}

}  // namespace kestran::updater
