/*
 * Sends the fetch_manifest command through a Harness and compares its JSON reply or error text
 * word for word. Requests that need an answer go to a ManifestServer, a real HTTP server that runs
 * on its own thread, answers from registered routes and records what it was asked. Where the
 * wording belongs to the HTTP client, a test makes the same request through http::Client and
 * expects equal text. The environment and the command's time-out are shared by the whole process,
 * so a test changes them only for a limited stretch. The last test checks error_snippet, the
 * shortening of bodies quoted in errors, without a server.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/http.h"
#include "harness/harness.h"
#include "manifest/manifest_fetch.h"
#include "support/environment.h"
#include "support/local_server.h"

using namespace kestran;
using kestran::test::Harness;

namespace {

// The blank ru text and the spaces around the en text and the news address are there to be
// normalised; the other members already have the form the reply gives them.
const std::string MANIFEST =
    R"({"schema_version":2,"launcher":{"version":"0.1.4","min_required_version":"0.1.0","download_url":"https://l.example/dl"},)"
    R"("game":{"version":"1.2.0","build_number":57,"size_bytes":1000,"archive_url":"https://g.example/a.zip",)"
    R"("manifest_hashes_url":"https://g.example/h.json","executable_rel_path":"Kestran/Binaries/Win64/Kestran.exe"},)"
    R"("maintenance":{"active":true,"message":{"ru":" ","en":" Back soon "}},"news_feed_url":" https://n.example/f "})";

const std::string MANIFEST_REPLY =
    R"({"schema_version":2,"launcher":{"version":"0.1.4","min_required_version":"0.1.0","download_url":"https://l.example/dl"},)"
    R"("game":{"version":"1.2.0","build_number":57,"size_bytes":1000,"archive_url":"https://g.example/a.zip",)"
    R"("manifest_hashes_url":"https://g.example/h.json","executable_rel_path":"Kestran/Binaries/Win64/Kestran.exe"},)"
    R"("maintenance":{"active":true,"message":"Back soon"},"news_feed_url":"https://n.example/f"})";

using test::ScopedEnvironment;

// A manifest service on 127.0.0.1 that answers each path with a fixed status and body.
class ManifestServer {
  public:
    // Routes and the recording handler are in place before the loop starts, and the constructor
    // returns only once the server is running, so a test can send its request at once.
    ManifestServer() {
        reply("/ok", 200, MANIFEST, "application/json");
        // maintenance null: only the tolerant reader takes it.
        reply(
            "/rescued", 200,
            R"({"launcher":{"version":"1","min_required_version":"0","download_url":"d"},"maintenance":null})",
            "application/json");
        reply("/html", 200, "<!DOCTYPE html>\n<html><body>Hi</body></html>", "text/html");
        // A string member "error" supplies the failure text, and an empty string still counts. The
        // number in /e500 does not, so there the body is quoted instead.
        reply("/e404", 404, R"({"error":"x"})", "application/json");
        reply("/e404-empty", 404, R"( {"error":""} )", "application/json");
        reply("/e500", 500, R"({"error":5})", "application/json");
        // No body and a body of one line break give different texts: /e502 ends after the reason
        // phrase, /e503 keeps the colon with nothing behind it.
        reply("/e502", 502, "", "text/plain");
        reply("/e503", 503, "\n", "text/plain");
        reply("/e599", 599, "odd", "text/plain");
        // Promises 4096 bytes, sends 12 and then holds the connection open, so the client has part
        // of a body that can end only by its time-out.
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                4096, "application/json",
                [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write("{\"launcher\":", 12);
                    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
        });
        // Recorded before the answer goes out, so a caller that has its reply sees the request.
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            // The path comes without its query, so a request for /ok?k is recorded as /ok.
            paths_.push_back(req.path);
            if (req.has_header("User-Agent")) user_agent_seen_ = true;
            accept_ = req.get_header_value("Accept");
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The system picks a free port. Binding before the thread starts means port_ is set before
        // url() can be called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a loop that has started.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag must be set before the join: a /stall handler still waiting for it would keep a
    // server thread busy, and the join would not return.
    ~ManifestServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    // Captures by value because the route outlives this call and its arguments. A test adds its
    // own routes after construction, before it requests them.
    void reply(const std::string& path, int status, std::string body, std::string content_type) {
        server_.Get(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, content_type);
        });
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    bool user_agent_seen() const {
        std::lock_guard lock(mutex_);
        return user_agent_seen_;
    }
    std::string accept() const {
        std::lock_guard lock(mutex_);
        return accept_;
    }
    httplib::Server& server() { return server_; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    // Guards the three members below, which server threads write while the test thread reads.
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    // Stays true after one request with the header, so one check covers the requests made so far;
    // accept_ holds just the latest value.
    bool user_agent_seen_ = false;
    std::string accept_;
};

Json url_args(const std::string& url) {
    return Json{{"manifestUrl", url}};
}

}  // namespace

TEST(FetchManifest, RepliesWithTheNormalisedRecord) {
    ManifestServer server;
    Harness h;
    auto ok = h.call("fetch_manifest", url_args(server.url("/ok")));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(json_to_string(ok.value()), MANIFEST_REPLY);

    // The null maintenance fails the strict reading, so this reply comes from the tolerant one,
    // with the absent sections written as null or defaults.
    auto rescued = h.call("fetch_manifest", url_args(server.url("/rescued")));
    ASSERT_TRUE(rescued.ok()) << rescued.error();
    EXPECT_EQ(
        json_to_string(rescued.value()),
        R"({"schema_version":null,"launcher":{"version":"1","min_required_version":"0","download_url":"d"},)"
        R"("game":null,"maintenance":{"active":false,"message":""},"news_feed_url":null})");

    // The client's defaults: Accept "*/*" and no User-Agent.
    EXPECT_EQ(server.accept(), "*/*");
    EXPECT_FALSE(server.user_agent_seen());
}

// The six message bytes are not valid UTF-8, so the expected word appears only if the body is
// converted from the named charset before it is parsed.
TEST(FetchManifest, BodyIsDecodedByTheContentTypeCharset) {
    ManifestServer server;
    // "Работы" in windows-1251.
    std::string body =
        R"({"launcher":{"version":"1","min_required_version":"0","download_url":"d"},"maintenance":{"active":true,"message":")"
        "\xD0\xE0\xE1\xEE\xF2\xFB"
        R"("}})";
    server.reply("/cp1251", 200, body, "application/json; charset=windows-1251");
    Harness h;
    auto r = h.call("fetch_manifest", url_args(server.url("/cp1251")));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["maintenance"]["message"], "\u0420\u0430\u0431\u043e\u0442\u044b");
}

TEST(FetchManifest, FailureTexts) {
    ManifestServer server;
    std::string long_page =
        "<!DOCTYPE html>\r\n<html>\r\n<head><title>500 Internal Server Error</title></head>\r\n";
    long_page +=
        "<body>\r\n<center><h1>500 Internal Server "
        "Error</h1></center>\r\n<hr><center>server</center>\r\n";
    long_page += "</body>\r\n</html>\r\n";
    server.reply("/page", 500, long_page, "text/html");
    // 200 bytes; byte 160 starts a two-byte character.
    std::string cyrillic = "a";
    for (int i = 0; i < 99; ++i) cyrillic += "\u0416";
    cyrillic += "b";
    ASSERT_EQ(cyrillic.size(), 200u);
    server.reply("/cyrillic", 500, cyrillic, "text/plain; charset=utf-8");
    // Trimming comes before measuring: 163 bytes shrink to 160, which fits without an ellipsis.
    server.reply("/exact", 500, "  " + std::string(160, 'x') + "\n", "text/plain");

    std::string page_snippet;
    {
        // Each line feed becomes exactly one space, so offsets do not move and the cut falls at
        // the same byte as in the page.
        std::string one_line = long_page;
        for (char& c : one_line) {
            if (c == '\n') c = ' ';
        }
        // The first 160 bytes, carriage returns kept.
        page_snippet = one_line.substr(0, 160) + "\u2026";
        ASSERT_NE(page_snippet.find('\r'), std::string::npos);
    }
    std::string cyrillic_snippet = "a";
    // 1 + 79 * 2 = 159 bytes. One more letter would end at byte 161, past the limit of 160, so it
    // is left out whole.
    for (int i = 0; i < 79; ++i) cyrillic_snippet += "\u0416";
    cyrillic_snippet += "\u2026";

    struct Case {
        std::string path, error;
    } cases[] = {
        {"/html", "error decoding response body: expected value at line 1 column 1"},
        {"/e404", "x (HTTP 404 Not Found)"},
        {"/e404-empty", " (HTTP 404 Not Found)"},
        {"/e500", "manifest HTTP 500 Internal Server Error: {\"error\":5}"},
        {"/e502", "manifest HTTP 502 Bad Gateway"},
        {"/e503", "manifest HTTP 503 Service Unavailable: "},
        {"/e599", "manifest HTTP 599 <unknown status code>: odd"},
        {"/page", "manifest HTTP 500 Internal Server Error: " + page_snippet},
        {"/cyrillic", "manifest HTTP 500 Internal Server Error: " + cyrillic_snippet},
        {"/exact", "manifest HTTP 500 Internal Server Error: " + std::string(160, 'x')},
        {"/missing", "manifest HTTP 404 Not Found"},
    };
    Harness h;
    for (const auto& c : cases) {
        auto r = h.call("fetch_manifest", url_args(server.url(c.path)));
        ASSERT_TRUE(r.reply) << c.path;
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.error) << c.path;
    }
}

// Nothing about the wording is fixed here; the command only has to pass on the client's own text,
// for a refused connection as for addresses that cannot be requested.
TEST(FetchManifest, ConnectionFailuresGiveTheClientText) {
    const std::string url = test::refused_base() + "/m";

    http::ClientOptions options;
    options.total_timeout = std::chrono::seconds(10);
    auto client = http::Client::create(options);
    ASSERT_TRUE(client);
    auto direct = client->get(url);
    ASSERT_FALSE(direct);

    Harness h;
    auto r = h.call("fetch_manifest", url_args(url));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), direct.error().text());

    for (const char* unusable : {"", "   ", "/relative/path", "http://"}) {
        auto expected = client->get(unusable);
        ASSERT_FALSE(expected) << unusable;
        auto reply = h.call("fetch_manifest", url_args(unusable));
        ASSERT_FALSE(reply.ok()) << unusable;
        EXPECT_EQ(reply.error(), expected.error().text()) << unusable;
    }
}

TEST(FetchManifest, StalledBodyFailsAtTheTimeOut) {
    EXPECT_EQ(manifest_command_timeout(), std::chrono::seconds(30));
    ManifestServer server;
    // Set for the whole process, after the check above that the default is 30 seconds, to keep the
    // test short.
    set_manifest_command_timeout(std::chrono::milliseconds(700));
    Harness h;
    auto started = std::chrono::steady_clock::now();
    auto r = h.call("fetch_manifest", url_args(server.url("/stall")));
    auto elapsed = std::chrono::steady_clock::now() - started;
    // Put back before the assertions, since a failing ASSERT leaves the test at once and later
    // tests would run with 700 ms.
    set_manifest_command_timeout(MANIFEST_TIMEOUT);
    ASSERT_TRUE(r.reply);
    ASSERT_FALSE(r.ok());
    // The lower bound shows that the call waited for the body; 50 ms are allowed for clock and
    // timer differences.
    EXPECT_GE(elapsed, std::chrono::milliseconds(650));

    // The client's own text for a body cut short by its time-out.
    http::ClientOptions options;
    options.total_timeout = std::chrono::milliseconds(700);
    auto direct = http::Client::create(options)->get(server.url("/stall"));
    ASSERT_FALSE(direct);
    EXPECT_EQ(r.error(), direct.error().text());
}

// The order is argument, KESTRAN_MANIFEST_URL, VITE_LAUNCHER_MANIFEST_URL, then the built-in
// address. A null argument counts as absent, an empty string does not.
TEST(FetchManifest, AddressPrecedence) {
    ManifestServer server;
    Harness h;
    // Gives the path of the latest request, or the error text. Comparing the count before and
    // after keeps an earlier request from passing as this one's.
    auto fetched_path = [&](const Json& args) -> std::string {
        std::size_t before = server.paths().size();
        auto r = h.call("fetch_manifest", args);
        auto paths = server.paths();
        if (!r.ok()) return "error: " + r.error();
        return paths.size() > before ? paths.back() : "<no request>";
    };
    // The last block needs this variable unset to get as far as the built-in address.
    ScopedEnvironment clear_vite("VITE_LAUNCHER_MANIFEST_URL", std::nullopt);
    {
        ScopedEnvironment kestran("KESTRAN_MANIFEST_URL", server.url("/ok?k"));
        ScopedEnvironment vite("VITE_LAUNCHER_MANIFEST_URL", server.url("/rescued?v"));
        EXPECT_EQ(fetched_path(url_args(server.url("/ok"))), "/ok");
        EXPECT_EQ(fetched_path(Json::object()), "/ok");
        EXPECT_EQ(fetched_path(Json{{"manifestUrl", nullptr}}), "/ok");
    }
    {
        ScopedEnvironment kestran("KESTRAN_MANIFEST_URL", std::nullopt);
        ScopedEnvironment vite("VITE_LAUNCHER_MANIFEST_URL", server.url("/rescued"));
        EXPECT_EQ(fetched_path(Json::object()), "/rescued");
    }
    {
        // Not valid UTF-8: counts as not set.
        ScopedEnvironment kestran("KESTRAN_MANIFEST_URL", std::nullopt);
        // Were this value used, the request would go to port 1 and not appear in the server's
        // record as /rescued.
        test::set_environment_not_unicode("KESTRAN_MANIFEST_URL", "http://127.0.0.1:1/");
        ScopedEnvironment vite("VITE_LAUNCHER_MANIFEST_URL", server.url("/rescued"));
        EXPECT_EQ(fetched_path(Json::object()), "/rescued");
    }
    auto empty_url_error = http::Client::create({})->get("");
    ASSERT_FALSE(empty_url_error);
    {
        // Empty is chosen: the request fails and nothing later is tried.
        ScopedEnvironment kestran("KESTRAN_MANIFEST_URL", "");
        ScopedEnvironment vite("VITE_LAUNCHER_MANIFEST_URL", server.url("/ok"));
        std::size_t before = server.paths().size();
        EXPECT_EQ(fetched_path(Json::object()), "error: " + empty_url_error.error().text());
        EXPECT_EQ(fetched_path(url_args("")), "error: " + empty_url_error.error().text());
        EXPECT_EQ(server.paths().size(), before);
    }
    {
        ScopedEnvironment kestran("KESTRAN_MANIFEST_URL", std::nullopt);
        // Asks the resolver directly, so the test sends no request to the built-in address. The
        // next line shows that an argument is not trimmed.
        EXPECT_EQ(resolve_manifest_url(std::nullopt), DEFAULT_MANIFEST_URL);
        EXPECT_EQ(resolve_manifest_url(std::string(" x ")), " x ");
    }
    EXPECT_EQ(std::string(DEFAULT_MANIFEST_URL).rfind("https://", 0), 0u);
}

TEST(FetchManifest, ArgumentOfTheWrongKindFailsBeforeFetching) {
    Harness h;
    auto r = h.call("fetch_manifest", Json{{"manifestUrl", 5}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "invalid args `manifestUrl` for command `fetch_manifest`: invalid type: integer `5`, "
              "expected a string");
}

TEST(ErrorSnippet, OneLineTrimmedAndCutOnACharacter) {
    // The two-byte letter fills bytes 160 and 161, so a cut at 160 would split it and the text
    // ends after 159 bytes. In the next string a three-byte character starts at byte 159, so 158
    // remain.
    std::string two_byte_at_160 = std::string(159, 'a') + "\u00e9" + std::string(10, 'b');
    std::string three_byte_at_159 = std::string(158, 'a') + "\u4e2d" + "z";
    // The space is byte 160, the last one kept. It stays in front of the ellipsis because trimming
    // happens before the cut and is not repeated.
    std::string space_at_cut = std::string(159, 'a') + " " + std::string(10, 'b');
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\n", ""},
        {"  a\nb\r\nc  ", "a b\r c"},
        {"\u00a0\u3000text\u2028", "text"},
        {std::string(160, 'x'), std::string(160, 'x')},
        {std::string(161, 'x'), std::string(160, 'x') + "\u2026"},
        {two_byte_at_160, std::string(159, 'a') + "\u2026"},
        {three_byte_at_159, std::string(158, 'a') + "\u2026"},
        {space_at_cut, std::string(159, 'a') + " \u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_snippet(c.in), c.out) << c.in;
}
