/*
 * Runs the HTTP client against servers on the loopback address and pins down its results, exact
 * error texts and callback order. Ordinary exchanges go through an httplib server, while stalls
 * and interim answers come from a raw socket that plays back fixed bytes. Both servers take a port
 * chosen by the system and do their work on a thread that their destructor joins, so a test can
 * build URLs as soon as the server object exists. Much of the checking concerns when a failure
 * happens: before the response head it is a sending error, after it a decoding error.
 */
#include "common/http.h"

#include <gtest/gtest.h>
// Its Windows half brings the system's sockets, started.
#include <httplib.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using kestran::http::ChunkAction;
using kestran::http::Client;
using kestran::http::ClientOptions;
using kestran::http::ResponseHead;

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutBoth = SD_BOTH;
void close_socket(Socket s) {
    ::closesocket(s);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
// Writing to a connection that the client has already closed would otherwise raise SIGPIPE and end
// the whole test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
void close_socket(Socket s) {
    ::close(s);
}
#endif

// An httplib server on 127.0.0.1 with a free port, served from its own thread.
class TestServer {
  public:
    // Routes are registered before the thread starts, and binding happens on the caller's thread,
    // so port_ is final when the constructor returns. The thread captures this, so the object has
    // to stay where it was built.
    explicit TestServer(const std::function<void(httplib::Server&)>& routes) {
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TestServer() {
        release.store(true);
        server_.stop();
        // The listening thread uses server_, so it has to finish before the members are destroyed;
        // destroying a thread that is still joinable would also terminate the program.
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::atomic<bool> release{false};  // lets stalled handlers end

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A bare listening socket that answers each connection with a fixed byte script and then
// keeps the connection open without a word until the test ends: byte for byte what a broken
// server sends, such as an interim answer nobody asked for, which an HTTP library never writes.
class RawServer {
  public:
    // With accept_connections false the port is bound and listening, but no thread runs and the
    // script isn't sent.
    explicit RawServer(std::string script, bool accept_connections = true)
        : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname reads the choice back below.
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        auto len = static_cast<socklen_t>(sizeof addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started in the constructor's body, not its initialiser list, because serve() uses
        // mutex_, cv_ and done_, which are declared after thread_ and so initialised later.
        if (accept_connections) thread_ = std::thread([this] { serve(); });
    }
    // serve() may be blocked in either of two places. The flag and the notification end its wait
    // on cv_, while shutting down and closing the listening socket are for a pending accept. The
    // join comes last, since it would hang if the thread had not been woken.
    ~RawServer() {
        {
            // Setting the flag under the mutex keeps the change from falling between the waiter's
            // check of done_ and its going to sleep, where the notification would be lost.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        ::shutdown(fd_, kShutBoth);
        close_socket(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    // Accepts a single connection and returns once it is finished, so a test that needs a second
    // raw answer has to create another server.
    void serve() {
        const Socket conn = ::accept(fd_, nullptr, nullptr);
        if (conn == kNoSocket) return;
        std::string request;
        char buf[4096];
        // The blank line that ends the request head may be split between two reads, so the search
        // covers everything collected so far. A request body isn't waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        (void)::send(conn, script_.data(), static_cast<int>(script_.size()), kSendFlags);
        std::unique_lock lock(mutex_);
        // The connection is held open on purpose: closing it here would show the client a dropped
        // connection where the tests need silence. The predicate also covers a destructor that ran
        // before this wait began.
        cv_.wait(lock, [this] { return done_; });
        close_socket(conn);
    }

    std::string script_;
    Socket fd_ = kNoSocket;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // Guarded by mutex_.
    bool done_ = false;
};

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which doesn't
// compile in a function that returns a Client.
Client make_client(ClientOptions options = {}) {
    auto client = Client::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    return std::move(client).value();
}

ClientOptions with_timeout(std::chrono::milliseconds total) {
    ClientOptions options;
    options.total_timeout = total;
    return options;
}

int free_port() {
    RawServer closed("", false);
    return std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size()));
}

}  // namespace

TEST(HttpStatusText, ReasonPhrasesAndUnknownCodes) {
    // Phrases are compared exactly as the client words them, such as 203 without a hyphen. A code
    // that its table lacks keeps its number and gets the placeholder, which includes 103 and 425
    // although both are registered codes.
    const std::pair<int, const char*> cases[] = {
        {200, "200 OK"},
        {203, "203 Non Authoritative Information"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {421, "421 Misdirected Request"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {511, "511 Network Authentication Required"},
        {103, "103 <unknown status code>"},
        {425, "425 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(kestran::http::status_text(code), text) << code;
    EXPECT_EQ(kestran::http::reason_phrase(308), "Permanent Redirect");
    // The bare lookup reports an unknown code as an empty result; the placeholder belongs to
    // status_text alone.
    EXPECT_FALSE(kestran::http::reason_phrase(306));
}

TEST(HttpUrl, NormalisedForm) {
    using kestran::http::normalize_url;
    EXPECT_EQ(normalize_url("http://127.0.0.1:5"), "http://127.0.0.1:5/");
    // Four rules at once: scheme and host become lower case, the default port 80 is dropped,
    // "/a/../b" resolves to "/b", and the query is kept.
    EXPECT_EQ(normalize_url("HTTP://Example.COM:80/a/../b?q=1"), "http://example.com/b?q=1");
    EXPECT_EQ(normalize_url("https://example.com:443"), "https://example.com/");
    EXPECT_EQ(normalize_url("https://example.com:8443/x y"), "https://example.com:8443/x%20y");
    // Existing escapes are neither escaped again ("%2520") nor decoded ("%41" stays and doesn't
    // become "A").
    EXPECT_EQ(normalize_url("http://a/x%20y?q=%41"), "http://a/x%20y?q=%41");
    EXPECT_FALSE(normalize_url(""));
    EXPECT_FALSE(normalize_url("/relative/path"));
    EXPECT_FALSE(normalize_url("not a url"));
}

TEST(HttpClient, UnusableUrlsAreBuilderErrors) {
    Client client = make_client(with_timeout(2s));
    const std::pair<const char*, const char*> cases[] = {
        {"", "builder error"},
        {"not a url", "builder error"},
        {"/manifest.json", "builder error"},
        {"http://", "builder error"},
        {"file:///tmp/x", "builder error for url (file:///tmp/x)"},
        {"mailto:someone", "builder error for url (mailto:someone)"},
        {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
    };
    for (const auto& [url, text] : cases) {
        auto result = client.get(url);
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error().text(), text) << url;
    }
}

TEST(HttpClient, ConnectionRefused) {
    int port = free_port();
    Client client = make_client(with_timeout(5s));
    auto result = client.get("http://127.0.0.1:" + std::to_string(port));
    ASSERT_FALSE(result);
    // The message shows the normalised URL, so it ends in a slash that the requested one lacked.
    EXPECT_EQ(result.error().text(),
              "error sending request for url (http://127.0.0.1:" + std::to_string(port) + "/)");
}

TEST(HttpClient, NoAnswerHitsTotalTimeoutAsRequestError) {
    // An empty script means that the request is read and nothing is sent back, leaving the total
    // time-out as the way out.
    RawServer silent("");
    Client client = make_client(with_timeout(300ms));
    auto result = client.get(silent.url("/slow"));
    ASSERT_FALSE(result);
    // The same wording as for a refused connection: without a response head, the failure counts as
    // one of sending.
    EXPECT_EQ(result.error().text(), "error sending request for url (" + silent.url("/slow") + ")");
}

TEST(HttpClient, StalledBodyHitsTotalTimeoutAsDecodeError) {
    // The head promises 100 bytes and three arrive, so the client waits for the other 97 until its
    // time runs out.
    RawServer stall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    Client client = make_client(with_timeout(400ms));
    std::string received;
    bool head_seen = false;
    auto result = client.get_stream(
        stall.url("/"), {},
        [&](const ResponseHead& head) {
            head_seen = true;
            EXPECT_EQ(head.content_length, 100u);
            return true;
        },
        [&](std::string_view chunk) {
            received.append(chunk);
            return ChunkAction::Continue;
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "error decoding response body");
    EXPECT_TRUE(head_seen);
    // What arrived before the failure has already been handed over, so a streaming caller has to
    // be ready to discard a partial body.
    EXPECT_EQ(received, "abc");

    // The collecting form fails the same way.
    RawServer again("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    auto collected = client.get(again.url("/"));
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error().text(), "error decoding response body");
}

TEST(HttpClient, InterimResponsesAreSkipped) {
    // Both heads go out in one send, so the client may find the final head in the same read as the
    // interim one and must not treat it as body.
    RawServer server(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: "
        "yes\r\n\r\nok");
    Client client = make_client(with_timeout(5s));
    int heads = 0;
    auto result = client.get_stream(
        server.url("/"), {},
        [&](const ResponseHead& head) {
            ++heads;
            EXPECT_EQ(head.status, 200);
            // The server wrote "X-Final"; header lookup ignores case.
            EXPECT_EQ(head.header("x-final"), "yes");
            return true;
        },
        [](std::string_view) { return ChunkAction::Continue; });
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(heads, 1);
}

TEST(HttpClient, RedirectLimitIsTen) {
    TestServer server([](httplib::Server& s) {
        // Each hop lowers the number in the path by one until /r/0 answers, so /r/N costs exactly
        // N redirects.
        s.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content("done", "text/plain");
            } else {
                res.set_redirect("/r/" + std::to_string(left - 1), 302);
            }
        });
        s.Get("/bad-target", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/file", 301);
        });
        s.Get("/absolute", [](const httplib::Request& req, httplib::Response& res) {
            // The port comes from the request because the server isn't bound yet when its routes
            // are registered.
            res.set_redirect("http://127.0.0.1:" + std::to_string(req.local_port) + "/r/0", 307);
        });
    });
    Client client = make_client(with_timeout(5s));

    auto ten = client.get(server.url("/r/10"));
    ASSERT_TRUE(ten) << ten.error().text();
    EXPECT_EQ(ten->head.status, 200);
    EXPECT_EQ(ten->body, "done");
    // After redirects the head reports the address that finally answered, not the one requested.
    EXPECT_EQ(ten->head.effective_url, server.url("/r/0"));

    // Ten redirects lead from /r/11 to /r/1, whose own answer would be the eleventh. The error
    // names the page that sent the refused redirect, not its target /r/0.
    auto eleven = client.get(server.url("/r/11"));
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().text(),
              "error following redirect for url (" + server.url("/r/1") + ")");

    auto bad = client.get(server.url("/bad-target"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(),
              "error following redirect for url (" + server.url("/bad-target") + ")");

    auto absolute = client.get(server.url("/absolute"));
    ASSERT_TRUE(absolute) << absolute.error().text();
    EXPECT_EQ(absolute->body, "done");
}

TEST(HttpClient, DefaultHeaders) {
    TestServer server([](httplib::Server& s) {
        s.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
            std::string out = "accept=" + req.get_header_value("Accept");
            // A missing header is reported differently from an empty one, since an empty
            // User-Agent would also read back as "".
            out += req.has_header("User-Agent") ? " ua=" + req.get_header_value("User-Agent")
                                                : " ua-absent";
            out += req.has_header("Accept-Encoding") ? " encoding" : "";
            res.set_content(out, "text/plain");
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string type =
                req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "none";
            res.set_content(type + "|" + req.body, "text/plain");
        });
    });

    auto plain = make_client(with_timeout(5s)).get(server.url("/headers"));
    ASSERT_TRUE(plain) << plain.error().text();
    // With default options the client sends an Accept header but neither User-Agent nor
    // Accept-Encoding.
    EXPECT_EQ(plain->body, "accept=*/* ua-absent");

    ClientOptions named = with_timeout(5s);
    named.user_agent = "Agent/1.0 (test)";
    auto with_agent = make_client(named).get(server.url("/headers"), {{"Accept", "text/html"}});
    ASSERT_TRUE(with_agent) << with_agent.error().text();
    EXPECT_EQ(with_agent->body, "accept=text/html ua=Agent/1.0 (test)");

    auto posted = make_client(with_timeout(5s)).post(server.url("/echo"), {}, "payload");
    ASSERT_TRUE(posted) << posted.error().text();
    // The client adds no Content-Type of its own to a posted body; a caller who needs one has to
    // pass it.
    EXPECT_EQ(posted->body, "none|payload");
}

TEST(HttpClient, StreamingOrderAndLengths) {
    TestServer server([](httplib::Server& s) {
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                    static const char* parts[] = {"first-", "second-", "third"};
                    // The offset counts the bytes already written: 0 picks "first-", 6 picks
                    // "second-", and 13 picks "third".
                    std::size_t index = offset == 0 ? 0 : offset == 6 ? 1 : 2;
                    sink.write(parts[index], std::strlen(parts[index]));
                    std::this_thread::sleep_for(20ms);
                    // Without this the provider would be called again at offset 18 and send
                    // "third" once more.
                    if (index == 2) sink.done();
                    return true;
                });
        });
        s.Get("/fixed", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("missing", "text/plain");
        });
    });
    Client client = make_client(with_timeout(5s));

    std::vector<std::string> events;
    auto chunked = client.get_stream(
        server.url("/chunked"), {},
        [&](const ResponseHead& head) {
            events.push_back("head " + std::to_string(head.status));
            // A chunked response states no length, so the field is empty rather than zero.
            EXPECT_FALSE(head.content_length);
            return true;
        },
        [&](std::string_view chunk) {
            events.emplace_back(chunk);
            return ChunkAction::Continue;
        });
    ASSERT_TRUE(chunked) << chunked.error().text();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "head 200");
    std::string body;
    // The network may join or split the parts, so the pieces are put together instead of being
    // compared one by one; only the head's place at the front is fixed.
    for (std::size_t i = 1; i < events.size(); ++i) body += events[i];
    EXPECT_EQ(body, "first-second-third");

    auto fixed = client.get(server.url("/fixed"));
    // An error status is still a completed exchange: the result holds a value, and callers have to
    // look at success() or the status.
    ASSERT_TRUE(fixed) << fixed.error().text();
    EXPECT_EQ(fixed->head.status, 404);
    EXPECT_FALSE(fixed->head.success());
    EXPECT_EQ(fixed->head.content_length, 7u);
    EXPECT_EQ(fixed->body, "missing");

    // Declining the body ends the call successfully without any chunk.
    int chunks = 0;
    auto declined = client.get_stream(
        server.url("/fixed"), {}, [](const ResponseHead&) { return false; },
        [&](std::string_view) {
            ++chunks;
            return ChunkAction::Continue;
        });
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->head.status, 404);
    EXPECT_EQ(chunks, 0);

    auto aborted = client.get_stream(
        server.url("/chunked"), {}, [](const ResponseHead&) { return true; },
        [](std::string_view) { return ChunkAction::Abort; });
    // Stopping from the chunk callback isn't an error either, so the aborted flag is what tells a
    // cut body from a complete one.
    ASSERT_TRUE(aborted);
    EXPECT_TRUE(aborted->aborted);
}

TEST(HttpClient, BlockingInChunkCallbackHoldsTheTransfer) {
    const std::string payload = [] {
        std::string out(2 * 1024 * 1024, '\0');
        // 251 is prime, so the pattern repeats after 251 bytes and doesn't line up with
        // power-of-two buffers; blocks of such a size that were swapped or repeated would show.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 31 % 251);
        return out;
    }();
    TestServer server([&payload](httplib::Server& s) {
        s.Get("/big", [&payload](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/octet-stream");
        });
    });

    // A long hold inside the callback loses nothing.
    std::string received;
    int calls = 0;
    auto result = make_client(with_timeout(10s))
                      .get_stream(
                          server.url("/big"), {}, [](const ResponseHead&) { return true; },
                          [&](std::string_view chunk) {
                              // Only the first call sleeps, for 300 ms, which leaves ample room
                              // within the 10 s limit.
                              if (calls++ == 0) std::this_thread::sleep_for(300ms);
                              received.append(chunk);
                              return ChunkAction::Continue;
                          });
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(received.size(), payload.size());
    // Compared as a plain condition so that a failure doesn't print two megabytes twice.
    EXPECT_TRUE(received == payload);

    // The total time-out keeps running while held: the held chunk is still handed over, and the
    // failure shows once the callback returns.
    std::size_t held_bytes = 0;
    int held_calls = 0;
    auto expired = make_client(with_timeout(300ms))
                       .get_stream(
                           server.url("/big"), {}, [](const ResponseHead&) { return true; },
                           [&](std::string_view chunk) {
                               ++held_calls;
                               held_bytes += chunk.size();
                               // The sleep outlasts the 300 ms limit, so the time is already up
                               // when the first callback returns, and no second call may follow.
                               std::this_thread::sleep_for(500ms);
                               return ChunkAction::Continue;
                           });
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().text(), "error decoding response body");
    EXPECT_EQ(held_calls, 1);
    EXPECT_GT(held_bytes, 0u);
    EXPECT_LT(held_bytes, payload.size());
}

TEST(HttpClient, KeptClientReusesConnectionsAcrossThreads) {
    TestServer server([](httplib::Server& s) {
        s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            // The remote port is the client's own end of the connection, so two equal answers mean
            // that one connection carried both requests.
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
    });
    ClientOptions options = with_timeout(5s);
    options.max_idle_per_host = 2;
    Client client = make_client(options);

    auto first = client.get(server.url("/port"));
    auto second = client.get(server.url("/port"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, second->body);

    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Four threads share one client that keeps at most two idle connections, so requests can
    // outnumber the kept connections and must still succeed.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto r = client.get(server.url("/port"));
                // Threads only count successes, and the check waits until they are joined: 4
                // threads with 5 requests make 20.
                if (r && r->head.status == 200) ++ok;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok.load(), 20);
}
