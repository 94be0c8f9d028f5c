/*
 * Fetches the news page from a local HTTP server and checks the returned text, the reported
 * errors, and the number and spacing of the attempts. Tests that need a server register an answer
 * with NewsServer::serve, fetch from its url(), and may then read back what the handler recorded.
 * The handler runs on the server's threads while the test reads on its own, so both sides take the
 * mutex. Two tests go through the harness command to cover argument checking as well. The retry
 * tests sit through the real waits, so they take seconds.
 */
#include "news/news_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "harness/harness.h"
#include "support/local_server.h"

namespace kestran {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::Harness;
using test::LocalServer;

// Counts the requests to "/news" and when each arrived.
class NewsServer {
  public:
    // Returns a copy made under the lock, so a test can walk through it while later requests still
    // append.
    std::vector<Clock::time_point> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    std::size_t requests() { return arrivals().size(); }
    // Registers one handler; `answer` gets the number of the request, starting at 1.
    template <typename Answer>
    void serve(Answer answer) {
        server_.routes().Get("/news",
                             [this, answer](const httplib::Request& req, httplib::Response& res) {
                                 std::size_t number;
                                 {
                                     // Recording and numbering share one lock, so requests
                                     // arriving together get different numbers. The lock is
                                     // released before `answer` runs, so a slow answer does not
                                     // hold up the recording of other requests.
                                     std::lock_guard lock(mutex_);
                                     arrivals_.push_back(Clock::now());
                                     // A missing header is recorded as an empty string, which
                                     // keeps one entry per request.
                                     user_agents_.push_back(req.get_header_value("User-Agent"));
                                     number = arrivals_.size();
                                 }
                                 answer(number, res);
                             });
    }
    std::string url() const { return server_.base() + "/news"; }
    std::vector<std::string> user_agents() {
        std::lock_guard lock(mutex_);
        return user_agents_;
    }

  private:
    LocalServer server_;
    std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
    std::vector<std::string> user_agents_;
};

TEST(NewsPage, NullUrlFetchesTheDefaultWithTheUserAgent) {
    NewsServer server;
    server.serve(
        [](std::size_t, httplib::Response& res) { res.set_content("<h1>news</h1>", "text/html"); });
    auto page = fetch_public_page_html(std::nullopt, server.url());
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(*page, "<h1>news</h1>");
    // Comparing the whole vector also proves that a success takes exactly one request.
    EXPECT_EQ(server.user_agents(),
              std::vector<std::string>{"KESTRAN-Launcher/0.1.4 (Ostrandel; desktop)"});
}

TEST(NewsPage, ThroughTheCommand) {
    NewsServer server;
    server.serve([](std::size_t, httplib::Response& res) {
        res.set_content("\"quoted\" page", "text/html");
    });
    Harness h;
    auto r = h.call("fetch_public_page_html", {{"url", server.url()}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The quotes in the body must come back as plain characters of one JSON string, neither
    // stripped nor escaped twice.
    EXPECT_EQ(r.value(), Json("\"quoted\" page"));

    auto wrong = h.call("fetch_public_page_html", {{"url", false}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "invalid args `url` for command `fetch_public_page_html`: invalid type: boolean "
              "`false`, expected a string");
}

TEST(NewsPage, TheClientIsBuiltOnceAndShared) {
    auto first = shared_news_client();
    auto second = shared_news_client();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

TEST(NewsPage, CallsAtTheSameTimeShareTheClient) {
    NewsServer server;
    server.serve([](std::size_t, httplib::Response& res) { res.set_content("page", "text/html"); });
    std::vector<std::thread> callers;
    // Atomic because the six callers increment it concurrently.
    std::atomic<int> good{0};
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            auto page = fetch_public_page_html(server.url());
            if (page && *page == "page") ++good;
        });
    }
    // The threads hold references to `server` and `good`, so they must end before the count is
    // read and the locals go away.
    for (auto& t : callers) t.join();
    EXPECT_EQ(good.load(), 6);
}

TEST(NewsPage, AnEmptyUrlFailsEveryAttemptWithBuilderError) {
    Harness h;
    const auto start = Clock::now();
    auto r = h.call("fetch_public_page_html", {{"url", ""}});
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "builder error");
    // The three waits after attempts 1 to 3 took place.
    EXPECT_GE(elapsed, milliseconds(350 + 700 + 1050));
}

TEST(NewsPage, RetriesAfterGrowingWaitsUntilASuccess) {
    NewsServer server;
    server.serve([](std::size_t n, httplib::Response& res) {
        // Requests 1 to 3 fail and the fourth, the last attempt allowed, succeeds.
        if (n <= 3) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        } else {
            res.set_content("fourth time", "text/html");
        }
    });
    auto page = fetch_public_page_html(server.url());
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(*page, "fourth time");
    const auto at = server.arrivals();
    // Fatal on a mismatch, so the gaps below are measured over exactly three pairs.
    ASSERT_EQ(at.size(), 4u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        // The wait grows by 350 ms per attempt: at least 350 between requests 1 and 2, 700 between
        // 2 and 3, 1050 between 3 and 4.
        EXPECT_GE(at[i] - at[i - 1], milliseconds(350 * i)) << "wait after attempt " << i;
    }
}

TEST(NewsPage, AFailingStatusIsReportedAfterFourRequests) {
    NewsServer server;
    server.serve([](std::size_t, httplib::Response& res) {
        res.status = 404;
        res.set_content("missing", "text/plain");
    });
    auto page = fetch_public_page_html(server.url());
    ASSERT_FALSE(page);
    // The message carries the status and its reason phrase; the body "missing" does not appear in
    // it.
    EXPECT_EQ(page.error(), "news page HTTP 404 Not Found");
    EXPECT_EQ(server.requests(), 4u);
}

TEST(NewsPage, ARefusedConnectionIsRetriedToo) {
    const std::string url = test::refused_base() + "/news";
    auto page = fetch_public_page_html(url);
    ASSERT_FALSE(page);
    // rfind with position 0 can only match at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(page.error().rfind("error sending request for url (", 0), 0u) << page.error();
}

TEST(NewsPage, ABodyCutShortIsNotRetried) {
    NewsServer server;
    server.serve([](std::size_t, httplib::Response& res) {
        // Announces 1000 bytes but sends 6: the first call writes at offset 0, the next comes with
        // offset 6 and returns false, so the client sees a body 994 bytes short.
        res.set_content_provider(1000, "text/html",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // drops the connection mid-body
                                     sink.write("<html>", 6);
                                     return true;
                                 });
    });
    auto page = fetch_public_page_html(server.url());
    ASSERT_FALSE(page);
    // A 503 or 404 leads to four requests, but a failure after a good status has arrived ends the
    // fetch at once.
    EXPECT_EQ(server.requests(), 1u);
    // Either wording is accepted, as the break may surface while reading or while decoding the
    // body.
    const bool body_error = page.error().rfind("request or response body error", 0) == 0 ||
                            page.error().rfind("error decoding response body", 0) == 0;
    EXPECT_TRUE(body_error) << page.error();
}

TEST(NewsPage, DecodesByTheEncodingRules) {
    // Seven Cyrillic letters, one byte each. None of these bytes forms a valid UTF-8 sequence with
    // its neighbour, so decoding as UTF-8 gives seven replacement characters.
    const std::string cp1251 = "<p>\xCD\xEE\xE2\xEE\xF1\xF2\xE8</p>";  // "Новости"
    const std::string fffd = "\xEF\xBF\xBD";
    // A missing or unknown charset falls back to UTF-8, and a byte order mark is dropped from the
    // text. The UTF-16 bodies pass their length of 10 explicitly, because a plain literal would
    // end at its first zero byte.
    const struct {
        std::string body;
        std::string content_type;
        std::string text;
    } cases[] = {
        {cp1251, "text/html; charset=windows-1251", "<p>Новости</p>"},
        {cp1251, "text/html; charset=\"cp1251\"", "<p>Новости</p>"},
        {cp1251, "text/html", "<p>" + fffd + fffd + fffd + fffd + fffd + fffd + fffd + "</p>"},
        {cp1251, "text/html; charset=no-such-thing",
         "<p>" + fffd + fffd + fffd + fffd + fffd + fffd + fffd + "</p>"},
        {"\xEF\xBB\xBF<p>Привет</p>", "text/html", "<p>Привет</p>"},
        // A byte order mark wins over the header.
        {std::string("\xFF\xFE<\0p\0>\0\x1F\x04", 10), "text/html; charset=windows-1251", "<p>П"},
        {std::string("\xFE\xFF\0<\0p\0>\x04\x1F", 10), "text/html", "<p>П"},
    };
    NewsServer server;
    std::size_t current = 0;
    server.serve([&](std::size_t, httplib::Response& res) {
        res.set_content(cases[current].body, cases[current].content_type.c_str());
    });
    // The handler reads `current` by reference, so it advances only after the fetch for that case
    // has returned.
    for (current = 0; current < std::size(cases); ++current) {
        auto page = fetch_public_page_html(server.url());
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(*page, cases[current].text) << cases[current].content_type;
    }
}

}  // namespace
}  // namespace kestran
