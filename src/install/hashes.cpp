#include "install/hashes.h"

#include <chrono>
#include <optional>
#include <string>

#include "common/http.h"
#include "common/json.h"

namespace kestran {

namespace {

constexpr auto kTimeout = std::chrono::seconds(120);
constexpr const char* kBodyErrorText = "error decoding response body";

}  // namespace

std::optional<FileHashes> parse_file_hashes(std::string_view body) {
    // The general parser would skip a byte order mark; the list allows none.
    if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // Plain (sorted) objects keep the last of repeated members.
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    FileHashes hashes;
    for (auto& [path, digest] : value.items()) {
        if (!digest.is_string()) return std::nullopt;
        hashes.emplace(path, digest.get<std::string>());
    }
    return hashes;
}

Result<FileHashes> fetch_manifest_hashes(std::string_view url) {
    auto client = http::Client::create({.total_timeout = kTimeout});
    if (!client) return fail(client.error().text());

    std::optional<int> status;
    std::string body;
    auto on_head = [&](const http::ResponseHead& head) {
        status = head.status;
        return head.success();
    };
    auto on_chunk = [&](std::string_view chunk) {
        body.append(chunk);
        return http::ChunkAction::Continue;
    };
    auto outcome = client->get_stream(url, {}, on_head, on_chunk);
    // A failure after the head is one of reading the body, the time-out included.
    if (!outcome) return fail(status ? std::string(kBodyErrorText) : outcome.error().text());
    if (!outcome->head.success())
        return fail("hashes HTTP " + http::status_text(outcome->head.status));

    auto hashes = parse_file_hashes(body);
    if (!hashes) return fail(kBodyErrorText);
    return std::move(*hashes);
}

}  // namespace kestran
