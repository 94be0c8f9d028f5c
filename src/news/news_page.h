#pragma once
// Fetching the maker's public news page as text, through one HTTP client that the whole
// process shares, with a few retries.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.h"
#include "common/result.h"

namespace kestran {

// A build setting (KESTRAN_NEWS_PAGE_URL).
extern const std::string_view DEFAULT_NEWS_PAGE_URL;
inline constexpr std::string_view NEWS_USER_AGENT = "KESTRAN-Launcher/0.1.4 (Ostrandel; desktop)";
inline constexpr const char* NEWS_HTTP_PREFIX = "news page HTTP ";

inline constexpr int NEWS_ATTEMPTS = 4;
// The wait after failed attempt n is n times this.
inline constexpr std::chrono::milliseconds NEWS_RETRY_STEP{350};
inline constexpr std::chrono::milliseconds NEWS_TOTAL_TIMEOUT{20'000};
inline constexpr std::chrono::milliseconds NEWS_CONNECT_TIMEOUT{8'000};
inline constexpr long NEWS_IDLE_PER_HOST = 2;

// The shared client, built on first use; the first one stored wins. Fails with the client's
// error text, and then the next call tries again.
Result<const http::Client*> shared_news_client();

// The page at `url` (`default_url` when not given; an empty text is kept) as text.
Result<std::string> fetch_public_page_html(const std::optional<std::string>& url,
                                           std::string_view default_url = DEFAULT_NEWS_PAGE_URL);

}  // namespace kestran
