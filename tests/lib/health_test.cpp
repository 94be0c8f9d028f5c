/*
 * Checks how a base URL becomes a health request and how the answer becomes true or false. Most
 * tests run a local server whose handler captures the test's variables by reference, so the answer
 * can be changed or the requests counted between calls. An unreachable, slow or odd server gives
 * the value false, while an argument of the wrong type is an error. The function is called
 * directly where options are needed and through a Harness to check the command's argument.
 */
#include "lib/health.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/json_reader.h"
#include "harness/harness.h"
#include "lib/launch.h"
#include "support/local_server.h"

namespace kestran {
namespace {

using test::Harness;
using test::LocalServer;

TEST(DirectoryHealthUrl, BaseRules) {
    const std::string def = "http://127.0.0.1:8080";
    const struct {
        std::optional<std::string> base;
        std::string url;
    } cases[] = {
        {std::nullopt, def + "/health"},
        {"", def + "/health"},
        {" \t ", def + "/health"},
        {"\u3000\u00a0", def + "/health"},  // Unicode white space is blank too
        {"http://h:1", "http://h:1/health"},
        {"http://h:1//", "http://h:1/health"},
        {"///", "/health"},
        {"http://h:1/ ", "http://h:1/ /health"},
        {" http://h:1/", " http://h:1/health"},  // used untrimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory_health_url(c.base, def), c.url) << c.base.value_or("<null>");
    }
}

// The top level must be an object whose ok is the boolean true; the text "true", the number 1 and
// an object inside an array do not count. Text after the object spoils it, and a good body does
// not make up for a 404 or 503.
TEST(DirectoryHealth, OnlyAnOkTrueObjectIsHealthy) {
    LocalServer server;
    const struct {
        int status;
        std::string body;
        bool healthy;
    } cases[] = {
        {200, R"({"ok":true})", true},
        {200, " {\"status\":\"up\", \"ok\" : true}\n", true},
        {204, "", false},
        {200, R"({"ok":"true"})", false},
        {200, R"({"ok":1})", false},
        {200, R"({"ok":null})", false},
        {200, R"({"ok":false})", false},
        {200, R"({"status":"ok"})", false},
        {200, "[]", false},
        {200, "[{\"ok\":true}]", false},
        {200, "true", false},
        {200, "<html><body>ok</body></html>", false},
        {200, R"({"ok":true} {})", false},
        {503, R"({"ok":true})", false},
        {404, R"({"ok":true})", false},
    };
    int status = 0;
    std::string body;
    // The handler reads status and body at request time. Each call waits for its answer, so
    // setting both before the call is enough.
    server.routes().Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
    });
    for (const auto& c : cases) {
        status = c.status;
        body = c.body;
        auto healthy = fetch_directory_health(server.base());
        // Two layers: the outer result says that the check ran, the inner boolean what it found.
        // The unhealthy cases must still pass this line.
        ASSERT_TRUE(healthy) << healthy.error();
        EXPECT_EQ(*healthy, c.healthy) << c.status << " " << c.body;
    }
}

TEST(DirectoryHealth, NestingIsLimited) {
    LocalServer server;
    // The object takes one level, so depth 128 means 127 nested arrays inside it.
    auto nested = [](int depth) {
        // The object itself is one level.
        return "{\"ok\":true,\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}";
    };
    std::string body;
    server.routes().Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    // 128 levels read, one more than the manifest takes; 129 do not.
    body = nested(128);
    EXPECT_TRUE(fetch_directory_health(server.base()).value());
    body = nested(129);
    EXPECT_FALSE(fetch_directory_health(server.base()).value());
}

TEST(DirectoryHealth, ThroughTheCommand) {
    LocalServer server;
    int hits = 0;
    server.routes().Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(R"({"ok":true})", "application/json");
    });
    Harness h;
    // Both trailing slashes go, so the path is a single "/health".
    auto r = h.call("fetch_directory_health", {{"baseUrl", server.base() + "//"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), Json(true));
    // One request came in, so the doubled slash caused no redirect or retry.
    EXPECT_EQ(hits, 1);

    // This base leaves a URL without a host, which is reported as unhealthy and not as an error.
    EXPECT_EQ(h.call("fetch_directory_health", {{"baseUrl", "///"}}).value(), Json(false));
    EXPECT_EQ(h.call("fetch_directory_health", {{"baseUrl", test::refused_base()}}).value(),
              Json(false));
    // A trailing blank stays in the URL, which no server can be asked for.
    EXPECT_EQ(h.call("fetch_directory_health", {{"baseUrl", server.base() + "/ "}}).value(),
              Json(false));

    auto wrong = h.call("fetch_directory_health", {{"baseUrl", 5}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "invalid args `baseUrl` for command `fetch_directory_health`: invalid type: integer "
              "`5`, expected a string");
}

TEST(DirectoryHealth, NullEmptyAndBlankUseTheDefault) {
    LocalServer server;
    int hits = 0;
    server.routes().Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(R"({"ok":true})", "application/json");
    });
    HealthOptions options;
    // The trailing slash shows that the default base is trimmed like a given one.
    options.default_base = server.base() + "/";
    for (const auto& base : {std::optional<std::string>(), std::optional<std::string>(""),
                             std::optional<std::string>(" \t")}) {
        EXPECT_TRUE(fetch_directory_health(base, options).value());
    }
    // All three bases reached this server, so none of them was used as a URL.
    EXPECT_EQ(hits, 3);
    // The test replaces the default, so the built-in one is pinned separately.
    EXPECT_EQ(DEFAULT_DIRECTORY_URL, "http://127.0.0.1:8080");
}

TEST(DirectoryHealth, AStalledServerIsUnhealthyAtTheTimeOut) {
    LocalServer server;
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    server.routes().Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        // Answers healthy, but only once the test lets go (or much later than the time-out).
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause and a release that came before the wait.
        // The limit of 20 seconds keeps the handler from waiting forever if the test ends early.
        released_cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        res.set_content(R"({"ok":true})", "application/json");
    });
    HealthOptions options;
    // A short limit keeps the test quick; the real one is checked as a constant at the end.
    options.timeout = std::chrono::milliseconds(300);
    auto healthy = fetch_directory_health(server.base(), options);
    {
        // Released only after the result is in, so the answer cannot arrive before the time-out.
        // The flag is set under the mutex that the handler's wait uses, so the wake-up is not
        // lost.
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    ASSERT_TRUE(healthy);
    EXPECT_FALSE(*healthy);
    EXPECT_EQ(HEALTH_TIMEOUT, std::chrono::seconds(12));
}

}  // namespace
}  // namespace kestran
