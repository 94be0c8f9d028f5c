#include "lib/health.h"

#include "common/http.h"
#include "common/json.h"
#include "common/text.h"
#include "lib/launch.h"

namespace kestran {

namespace {

constexpr int kMaxJsonDepth = 128;

// Depth of the deepest array or object, counted without building anything.
bool within_depth(std::string_view body, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool healthy_body(std::string_view body) {
    if (!within_depth(body, kMaxJsonDepth)) return false;
    const Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return false;
    const auto ok = value.find("ok");
    return ok != value.end() && ok->is_boolean() && ok->get<bool>();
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
