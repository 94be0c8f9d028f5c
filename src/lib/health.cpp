#include "lib/health.h"

#include "common/http.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "lib/launch.h"

namespace kestran {

namespace {

// The reply may nest 128 levels deep, one more than the manifest.
constexpr int kHealthMaxDepth = 129;

// The whole body must be one JSON value (white space around it allowed) within that nesting.
bool healthy_body(std::string_view body) {
    const auto value = parse_json_document(body, kHealthMaxDepth);
    if (!value || !value->is_object()) return false;
    const JsonValue* ok = value->find("ok");
    return ok != nullptr && ok->is_bool() && ok->boolean;
}

}  // namespace

std::string directory_health_url(const std::optional<std::string>& base_url,
                                 std::string_view default_base) {
    // A blank base falls back, but a usable one is taken untrimmed.
    std::string base = base_url && !trim(*base_url).empty() ? *base_url : std::string(default_base);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(HEALTH_PATH);
}

Result<bool> fetch_directory_health(const std::optional<std::string>& base_url,
                                    const HealthOptions& options) {
    const std::string url = directory_health_url(
        base_url,
        options.default_base ? std::string_view(*options.default_base) : DEFAULT_DIRECTORY_URL);
    http::ClientOptions client_options;
    client_options.total_timeout = options.timeout;
    auto client = http::Client::create(client_options);
    if (!client) return fail(client.error().text());

    std::string body;
    bool success = false;
    auto outcome = client->get_stream(
        url, {},
        [&](const http::ResponseHead& head) {
            // A failing status is unhealthy whatever its body says, so it is not read.
            success = head.success();
            return success;
        },
        [&](std::string_view chunk) {
            body.append(chunk);
            return http::ChunkAction::Continue;
        });
    if (!outcome || outcome->aborted || !success) return false;
    return healthy_body(body);
}

}  // namespace kestran
