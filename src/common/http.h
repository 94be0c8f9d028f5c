#pragma once
// HTTP client over libcurl. Every request starts from the same defaults: proxy from the
// environment, the system's certificate store, Accept "*/*", at most 10 redirects and no
// User-Agent. Error texts are the ones the page sees.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace kestran::http {

enum class ErrorKind {
    Builder,   // "builder error"
    Request,   // "error sending request"
    Redirect,  // "error following redirect"
    Body,      // "request or response body error"
    Decode,    // "error decoding response body"
    Upgrade,   // "error upgrading connection"
};

struct Error {
    ErrorKind kind;
    // The request's URL as the URL parser normalises it, when the error concerns a known URL.
    std::optional<std::string> url;
    // Low-level cause, for diagnostics only; never part of text().
    std::string cause;

    // "error sending request for url (http://127.0.0.1:1/)" and the like.
    std::string text() const;
};

template <typename T>
using HttpResult = Result<T, Error>;

// "404 Not Found"; "599 <unknown status code>" for a code without a reason phrase.
std::string status_text(int code);
// The reason phrase alone, or nullopt.
std::optional<std::string_view> reason_phrase(int code);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ResponseHead {
    int status = 0;
    Headers headers;  // of the final response, names as sent
    // Declared body length when the response states it exactly.
    std::optional<std::uint64_t> content_length;
    std::string effective_url;

    // First header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    bool success() const { return status >= 200 && status <= 299; }
};

struct Response {
    ResponseHead head;
    std::string body;  // raw bytes
};

struct ClientOptions {
    // Total time for one request, from sending to the last body byte. Zero: none.
    std::chrono::milliseconds total_timeout{0};
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::string> user_agent;
    long max_redirects = 10;
    bool tcp_nodelay = true;
    // Idle connections kept per host for reuse by later requests of this client.
    long max_idle_per_host = 0;
    // Bytes read from the connection per receive; 0: libcurl's default (16 KiB). Chunks handed
    // to on_chunk stay at most 16 KiB either way.
    long receive_buffer = 0;
};

// What the chunk callback answers.
enum class ChunkAction { Continue, Abort };

class Client {
  public:
    static HttpResult<Client> create(ClientOptions options = {});
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    // GET with streaming: `on_head` runs once with the final response's head before any body
    // byte is handed over (return false to skip the body; the call then succeeds). `on_chunk`
    // runs for every data chunk in order; it may block (the connection is not read meanwhile).
    // Returning Abort ends the transfer; the call then succeeds with `aborted` set, and the
    // caller reports its own error.
    struct StreamOutcome {
        ResponseHead head;
        bool aborted = false;
    };
    HttpResult<StreamOutcome> get_stream(
        std::string_view url, const Headers& headers,
        const std::function<bool(const ResponseHead&)>& on_head,
        const std::function<ChunkAction(std::string_view)>& on_chunk) const;

    // GET and collect the whole body.
    HttpResult<Response> get(std::string_view url, const Headers& headers = {}) const;

    // POST with a body, collecting the whole response.
    HttpResult<Response> post(std::string_view url, const Headers& headers,
                              std::string_view body) const;

  private:
    struct Impl;
    explicit Client(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Parses and normalises a URL the way the client will request it; nullopt when it is not an
// absolute URL (no scheme, unparsable).
std::optional<std::string> normalize_url(std::string_view url);

}  // namespace kestran::http
