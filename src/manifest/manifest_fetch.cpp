/*
 * Downloads the launcher manifest with one GET and turns the outcome into either a parsed manifest
 * or an error text. fetch_manifest settles the address, streams head and body into locals, decodes
 * the text and gives a successful reply to read_launcher_manifest; any other status becomes an
 * error built from the body. The command time-out is the only shared state, and fetch_manifest
 * takes its time-out as a parameter instead of reading it.
 */
#include "manifest/manifest_fetch.h"

#include <algorithm>
#include <atomic>

#include "common/encoding.h"
#include "common/http.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "platform/environment.h"

namespace kestran {

const char* const DEFAULT_MANIFEST_URL = KESTRAN_DEFAULT_MANIFEST_URL;

namespace {

constexpr const char* DECODE_FAILURE_PREFIX = "error decoding response body: ";
constexpr const char* STATUS_PREFIX = "manifest HTTP ";
constexpr const char* ELLIPSIS = "\u2026";

// A plain millisecond count, so threads can read and set it without a lock.
std::atomic<long long> command_timeout_ms{MANIFEST_TIMEOUT.count()};

}  // namespace

std::chrono::milliseconds manifest_command_timeout() {
    return std::chrono::milliseconds(command_timeout_ms.load());
}

void set_manifest_command_timeout(std::chrono::milliseconds timeout) {
    command_timeout_ms.store(timeout.count());
}

std::string resolve_manifest_url(const std::optional<std::string>& manifest_url) {
    if (manifest_url) return *manifest_url;
    // A variable set to the empty text is still chosen: the request then fails on it.
    for (const char* name : {"KESTRAN_MANIFEST_URL", "VITE_LAUNCHER_MANIFEST_URL"}) {
        if (std::optional<std::string> value = platform::environment_variable(name)) return *value;
    }
    return DEFAULT_MANIFEST_URL;
}

std::string error_snippet(std::string_view body) {
    std::string line(body);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::string_view trimmed = trim(line);
    if (trimmed.size() <= SNIPPET_MAX_BYTES) return std::string(trimmed);
    // The mark comes on top of the limit: 160 bytes of text plus three for the ellipsis give at
    // most 163.
    return std::string(utf8_prefix(trimmed, SNIPPET_MAX_BYTES)) + ELLIPSIS;
}

Result<LauncherManifest> fetch_manifest(const std::optional<std::string>& manifest_url,
                                        std::chrono::milliseconds timeout) {
    std::string url = resolve_manifest_url(manifest_url);
    http::ClientOptions options;
    options.total_timeout = timeout;
    http::HttpResult<http::Client> client = http::Client::create(options);
    if (!client) return fail(client.error().text());

    // Lives outside the callbacks so that the status is still known when the transfer fails after
    // the head arrived.
    std::optional<http::ResponseHead> head;
    std::string body;
    auto outcome = client->get_stream(
        url, {},
        [&](const http::ResponseHead& received) {
            head = received;
            return true;
        },
        [&](std::string_view chunk) {
            body.append(chunk);
            return http::ChunkAction::Continue;
        });
    if (!outcome) {
        // Without a head, or with a success status, the transfer error is the answer; a manifest
        // cut off midway is not parsed.
        if (!head || head->success()) return fail(outcome.error().text());
        // An error status whose body broke off reads as one without a body.
        body.clear();
    } else {
        // From here on head is set on both paths, so the code below reads it unchecked.
        head = std::move(outcome->head);
    }

    std::string text = decode_body_text(body, head->header("Content-Type"));
    if (head->success()) {
        JsonResult<LauncherManifest> manifest = read_launcher_manifest(text);
        if (!manifest) return fail(DECODE_FAILURE_PREFIX + manifest.error().text());
        return std::move(manifest).value();
    }

    // A server's own message wins: the body {"error":"closed"} gives "closed (HTTP " and the
    // status. Any other body falls through to the snippet.
    std::string status = http::status_text(head->status);
    if (JsonResult<JsonValue> document = parse_json_document(trim(text));
        document && document->is_object()) {
        const JsonValue* error = document->find("error");
        if (error != nullptr && error->is_string())
            return fail(error->string + " (HTTP " + status + ")");
    }
    if (text.empty()) return fail(STATUS_PREFIX + status);
    return fail(STATUS_PREFIX + status + ": " + error_snippet(text));
}

}  // namespace kestran
