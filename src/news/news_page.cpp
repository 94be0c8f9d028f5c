/*
 * Downloads a page as text in a limited number of tries, over one HTTP client shared by the
 * process. The fetch first obtains that client, then runs attempts in turn; each attempt reports
 * done, retry or stop, and the loop acts on that verdict. The atomic client pointer is the only
 * state shared between calls, and it is set by compare-and-swap so that concurrent first calls end
 * up with the same client.
 */
#include "news/news_page.h"

#include <atomic>
#include <memory>

#include "common/encoding.h"
#include "common/runtime.h"

namespace kestran {

const std::string_view DEFAULT_NEWS_PAGE_URL = KESTRAN_NEWS_PAGE_URL;

namespace {

// Filled once and never emptied; the client lives as long as the process.
std::atomic<http::Client*> g_news_client{nullptr};

struct AttemptOutcome {
    enum Kind { Done, Retry, Stop } kind;
    std::string text;  // the page (Done) or the error
};

AttemptOutcome attempt(const http::Client& client, const std::string& url) {
    std::string body;
    std::optional<std::string> content_type;
    // Kept outside the callbacks because a failed transfer returns no head to ask. Still 0 after a
    // failure means that no head arrived, which counts as worth a retry.
    int status = 0;
    auto outcome = client.get_stream(
        url, {},
        [&](const http::ResponseHead& head) {
            status = head.status;
            if (auto type = head.header("Content-Type")) content_type = std::string(*type);
            // A failing status is retried without reading its body.
            return head.success();
        },
        [&](std::string_view chunk) {
            body.append(chunk);
            return http::ChunkAction::Continue;
        });
    if (!outcome) {
        // Once a 2xx head has arrived, a failure can only come from the body: not retried.
        const bool body_failed = status >= 200 && status <= 299;
        return {body_failed ? AttemptOutcome::Stop : AttemptOutcome::Retry, outcome.error().text()};
    }
    if (!outcome->head.success()) {
        return {AttemptOutcome::Retry, NEWS_HTTP_PREFIX + http::status_text(outcome->head.status)};
    }
    return {AttemptOutcome::Done,
            decode_body_text(body, content_type ? std::optional<std::string_view>(*content_type)
                                                : std::nullopt)};
}

}  // namespace

Result<const http::Client*> shared_news_client() {
    // The acquire load pairs with the release half of the exchange below: a thread that sees the
    // pointer also sees the fully built client behind it.
    if (const http::Client* existing = g_news_client.load(std::memory_order_acquire)) {
        return existing;
    }
    http::ClientOptions options;
    options.total_timeout = NEWS_TOTAL_TIMEOUT;
    options.connect_timeout = NEWS_CONNECT_TIMEOUT;
    options.max_idle_per_host = NEWS_IDLE_PER_HOST;
    options.tcp_nodelay = true;
    options.user_agent = std::string(NEWS_USER_AGENT);
    auto built = http::Client::create(std::move(options));
    if (!built) return fail(built.error().text());

    auto mine = std::make_unique<http::Client>(std::move(*built));
    http::Client* expected = nullptr;
    // On success the global pointer takes over the client, so the unique_ptr must let go of it. On
    // failure the exchange writes the pointer already stored into `expected`, which is then
    // returned.
    if (g_news_client.compare_exchange_strong(expected, mine.get(), std::memory_order_acq_rel)) {
        return mine.release();
    }
    // A concurrent call stored its client first; ours is dropped.
    return expected;
}

Result<std::string> fetch_public_page_html(const std::optional<std::string>& url,
                                           std::string_view default_url) {
    const std::string target = url ? *url : std::string(default_url);
    KESTRAN_TRY_ASSIGN(const http::Client* client, shared_news_client());
    std::string last_error;
    for (int number = 1; number <= NEWS_ATTEMPTS; ++number) {
        auto outcome = attempt(*client, target);
        if (outcome.kind == AttemptOutcome::Done) return std::move(outcome.text);
        if (outcome.kind == AttemptOutcome::Stop) return fail(std::move(outcome.text));
        last_error = std::move(outcome.text);
        // Waits 350, 700 and 1050 ms after the first three failures and not at all after the
        // fourth, as no attempt follows it.
        if (number < NEWS_ATTEMPTS) Runtime::sleep(NEWS_RETRY_STEP * number);
    }
    return fail(std::move(last_error));
}

}  // namespace kestran
