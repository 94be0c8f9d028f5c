/*
 * Runs blocking GET and POST requests over libcurl and follows redirects itself, one transfer per
 * hop. A URL is parsed and normalised first, then each hop gets a fresh Exchange that the header
 * and body callbacks fill in while the transfer runs. The callbacks hand the head of the final
 * response to on_head before its body reaches on_chunk, and they record why they stopped, so that
 * the request loop can tell a caller's choice from a failure. Whole-body requests are the
 * streaming path with a callback that appends to a string. A client may keep a shared cache of
 * connections, DNS answers and TLS sessions, guarded by its own mutexes.
 */
#include "common/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <mutex>

#include "common/text.h"

namespace kestran::http {

namespace {

// ---------------------------------------------------------------------------------------------
// Small RAII wrappers

struct UrlHandle {
    // Null when the allocation fails, so users of this wrapper test it before the first call.
    CURLU* h = curl_url();
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    ~UrlHandle() { curl_url_cleanup(h); }
};

// Owns a libcurl header list. The list must outlive the transfer that was given it, because
// libcurl keeps only the pointer.
struct SList {
    curl_slist* list = nullptr;
    SList() = default;
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // Append returns null on failure and leaves the old list intact. Assigning only on success
        // keeps the earlier lines owned and freed.
        if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
    }
};

struct EasyHandle {
    CURL* h = curl_easy_init();
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle() { curl_easy_cleanup(h); }
};

// Copies one component out of a URL handle and releases libcurl's own buffer with curl_free. An
// absent component, such as the host of a URL without one, gives nullopt just like a failure.
std::optional<std::string> url_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string value(out);
    curl_free(out);
    return value;
}

// A scheme starts with a letter; digits, '+', '-' and '.' are accepted only after that.
bool is_scheme_char(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A URL the client understood: its normalised text, scheme and whether it names a host.
struct ParsedUrl {
    std::string text;
    std::string scheme;
    // False when the host is absent or empty. Requests and redirect targets are refused in that
    // case.
    bool has_host = false;
};

// Brings a parsed handle into the canonical text form: lower-case host, no default port.
std::optional<ParsedUrl> canonical(CURLU* h) {
    ParsedUrl parsed;
    auto scheme = url_part(h, CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    parsed.scheme = ascii_lower(*scheme);
    if (auto host = url_part(h, CURLUPART_HOST); host && !host->empty()) {
        parsed.has_host = true;
        std::string lowered = ascii_lower(*host);
        if (lowered != *host) curl_url_set(h, CURLUPART_HOST, lowered.c_str(), 0);
    }
    auto text = url_part(h, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!text) return std::nullopt;
    parsed.text = std::move(*text);
    return parsed;
}

// Texts like "mailto:x" or "data:,x" are absolute URLs without an authority, which the
// transfer library does not parse; they still count as URLs that name no host.
std::optional<ParsedUrl> opaque_url(std::string_view url) {
    // The text before the first colon must be a valid scheme. "MAILTO:x" gives scheme "mailto" and
    // text "mailto:x", while ":x" and "1a:x" are refused.
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) return std::nullopt;
    for (char c : url) {
        // Refuses spaces and control characters, which this path would otherwise copy unescaped
        // into the result.
        if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
    }
    ParsedUrl parsed;
    parsed.scheme = ascii_lower(url.substr(0, colon));
    parsed.text = parsed.scheme + ":" + std::string(rest);
    return parsed;
}

// Parses an absolute URL, first with libcurl and then as an opaque one. The result may have any
// scheme and may lack a host, so callers that want to connect must check both.
std::optional<ParsedUrl> parse_url(std::string_view url) {
    if (url.empty()) return std::nullopt;
    std::string owned(url);
    // libcurl reads a C string and would silently stop at an embedded NUL, parsing a different URL
    // from the one given.
    if (owned.find('\0') != std::string::npos) return std::nullopt;
    UrlHandle h;
    if (h.h == nullptr) return std::nullopt;
    // The flags let unknown schemes through and percent-encode characters such as spaces instead
    // of failing on them.
    if (curl_url_set(h.h, CURLUPART_URL, owned.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
        return opaque_url(url);
    }
    return canonical(h.h);
}

// Resolves a Location value against the URL that answered with it.
std::optional<ParsedUrl> resolve_location(const std::string& base, std::string_view location) {
    UrlHandle h;
    if (h.h == nullptr) return std::nullopt;
    if (curl_url_set(h.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string target(trim(location));
    if (target.empty() || target.find('\0') != std::string::npos) return std::nullopt;
    if (curl_url_set(h.h, CURLUPART_URL, target.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
        return std::nullopt;
    }
    return canonical(h.h);
}

std::string origin_of(const std::string& url) {
    UrlHandle h;
    if (h.h == nullptr ||
        curl_url_set(h.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return url;
    }
    return url_part(h.h, CURLUPART_SCHEME).value_or("") + "://" +
           url_part(h.h, CURLUPART_HOST).value_or("") + ":" +
           url_part(h.h, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

Unexpected<Error> error(ErrorKind kind, std::optional<std::string> url, std::string cause) {
    return unexpected(Error{kind, std::move(url), std::move(cause)});
}

// call_once makes concurrent creation of clients run libcurl's process-wide setup a single time,
// with the other threads waiting until it is done.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as ordinary
// responses.
bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Returns the first match, ignoring case. The view points into the given headers and is valid only
// while they stay unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (ascii_iequals(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

// Only a length that the body is certain to have: no transfer coding, no content coding.
std::optional<std::uint64_t> exact_length(const Headers& headers) {
    if (find_header(headers, "Transfer-Encoding")) return std::nullopt;
    if (auto coding = find_header(headers, "Content-Encoding");
        coding && !ascii_iequals(trim(*coding), "identity")) {
        return std::nullopt;
    }
    auto declared = find_header(headers, "Content-Length");
    if (!declared) return std::nullopt;
    std::string_view digits = trim(*declared);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be a number that fits 64 bits. "120" gives 120, while "12, 12", "+5", an
    // empty value or an overflowing one counts as no known length.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

// State of one exchange (one hop of a redirect chain).
struct Exchange {
    // Both callbacks are borrowed from the caller of run, which blocks until the transfer ends, so
    // the pointers stay valid throughout.
    const std::function<bool(const ResponseHead&)>* on_head = nullptr;
    const std::function<ChunkAction(std::string_view)>* on_chunk = nullptr;
    CURL* easy = nullptr;
    std::string url;
    bool follow_redirects = true;
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // Zero means that no usable status line has been read since the last reset.
    int status = 0;
    Headers headers;
    bool block_done = false;  // headers of a non-interim response are complete
    bool redirect = false;    // this response is a redirect we follow; its body is dropped
    bool delivered = false;   // on_head ran
    bool skip_body = false;   // on_head declined the body
    bool aborted = false;     // on_chunk asked to stop
    bool expired = false;     // the total time ran out between chunks
    // An exception from a caller's callback, parked here because it must not unwind through
    // libcurl's C frames. The request loop rethrows it once the transfer has returned.
    std::exception_ptr failure;
    ResponseHead head;

    // Drops what an earlier header block left behind, then takes up to three characters after the
    // first space: "HTTP/1.1 200 OK" and "HTTP/2 200" both give 200. If they don't begin with a
    // number, status stays 0.
    void start_block(std::string_view status_line) {
        headers.clear();
        status = 0;
        std::size_t space = status_line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view code = status_line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), status);
        }
    }

    // Returns false to stop the transfer.
    bool deliver() {
        // Set before the callback runs, so that a head whose callback declined or threw is not
        // delivered a second time.
        delivered = true;
        head.status = status;
        head.headers = headers;
        head.content_length = exact_length(headers);
        head.effective_url = url;
        try {
            if (!(*on_head)(head)) {
                skip_body = true;
                return false;
            }
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
        return true;
    }

    // Closes the current header block at its blank line. Repeated calls change nothing once a
    // final response is complete. A 1xx block is discarded, except 101, after which no further
    // HTTP response follows.
    void finish_block() {
        if (block_done || status == 0) return;
        if (status < 200 && status != 101) {
            // Interim response: the real one follows.
            headers.clear();
            status = 0;
            return;
        }
        block_done = true;
        // A redirect status without a Location header can't be followed, so that response is
        // delivered like any other.
        if (follow_redirects && is_followed_redirect(status) && find_header(headers, "Location")) {
            redirect = true;
        }
    }
};

// libcurl passes one complete header line per call, including the status line and the closing
// blank line. Returning the full length means the line was consumed; returning 0 makes the
// transfer end with a write error, which the request loop interprets through the flags in
// Exchange.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        if (!ex->block_done) ex->start_block(line);
        return length;
    }
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.remove_suffix(1);
    if (content.empty()) {
        ex->finish_block();
        // A redirect that will be followed is held back here, so on_head sees only the final
        // response.
        if (ex->block_done && !ex->redirect && !ex->delivered) {
            if (!ex->deliver()) return 0;
        }
        return length;
    }
    // Headers stay frozen from here on, so the Location found when the block closed is still there
    // when the redirect is resolved.
    if (ex->block_done) return length;  // trailers
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return length;
    ex->headers.emplace_back(std::string(content.substr(0, colon)),
                             std::string(trim(content.substr(colon + 1))));
    return length;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    // The body of a followed redirect is read and dropped rather than cut off, since libcurl can
    // reuse a connection only after the response has been read to its end.
    if (ex->redirect) return length;
    // The transfer library looks at its clock only now and then while data keeps coming; after
    // a long hold in on_chunk the very next read has to fail.
    if (ex->deadline && std::chrono::steady_clock::now() >= *ex->deadline) {
        ex->expired = true;
        return 0;
    }
    // Body data came without a blank line to close the head. Delivering now keeps the order that
    // on_head runs before the first chunk.
    if (!ex->delivered) {
        ex->finish_block();
        ex->block_done = true;
        if (!ex->deliver()) return 0;
    }
    try {
        // The view covers libcurl's own buffer and is valid only during this call; a callback that
        // needs the bytes later must copy them.
        if ((*ex->on_chunk)(std::string_view(data, length)) == ChunkAction::Abort) {
            ex->aborted = true;
            return 0;
        }
    } catch (...) {
        ex->failure = std::current_exception();
        return 0;
    }
    return length;
}

const char* kind_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Builder:
            return "builder error";
        case ErrorKind::Request:
            return "error sending request";
        case ErrorKind::Redirect:
            return "error following redirect";
        case ErrorKind::Body:
            return "request or response body error";
        case ErrorKind::Decode:
            return "error decoding response body";
        case ErrorKind::Upgrade:
            return "error upgrading connection";
    }
    // Reached only for a value outside the enumerators. With no default case above, a compiler can
    // warn when a new kind has no text.
    return "error";
}

// Names the headers that are removed when a redirect leads to another origin.
bool is_sensitive_header(std::string_view name) {
    return ascii_iequals(name, "Authorization") || ascii_iequals(name, "Cookie") ||
           ascii_iequals(name, "Proxy-Authorization") || ascii_iequals(name, "WWW-Authenticate");
}

}  // namespace

// -------------------------------------------------------------------------------------------------

std::string Error::text() const {
    std::string out = kind_text(kind);
    if (url) {
        out += " for url (";
        out += *url;
        out += ")";
    }
    return out;
}

// The views refer to string literals and never dangle. Codes not listed give nullopt, including
// unassigned ones such as 299.
std::optional<std::string_view> reason_phrase(int code) {
    switch (code) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return std::nullopt;
    }
}

std::string status_text(int code) {
    std::string out = std::to_string(code);
    out += ' ';
    // 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
    out += reason_phrase(code).value_or("<unknown status code>");
    return out;
}

// The returned view points into this head, so it must not outlive it.
std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    return find_header(headers, name);
}

// Also accepts URLs that can't be requested, such as "mailto:x"; the checks for host and scheme
// come only when a request is made.
std::optional<std::string> normalize_url(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) return std::nullopt;
    return std::move(parsed->text);
}

// -------------------------------------------------------------------------------------------------

struct Client::Impl {
    ClientOptions options;
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's enum value, so that work on the
    // DNS cache does not block work on connections.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    ~Impl() {
        // Runs before the members are destroyed. Cleaning up the share may still call the lock
        // functions, which need the mutexes alive.
        if (share) curl_share_cleanup(share);
    }

    // The access argument is ignored, so a request for shared access also takes the mutex
    // exclusively.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }

    HttpResult<StreamOutcome> run(
        bool post, std::string_view url, const Headers& headers, std::string_view body,
        const std::function<bool(const ResponseHead&)>& on_head,
        const std::function<ChunkAction(std::string_view)>& on_chunk) const;
};

// These members are defined here because destroying or replacing the owned Impl needs its complete
// type. A moved-from Client has no Impl left and must not be used for requests.
Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

HttpResult<Client> Client::create(ClientOptions options) {
    global_init();
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    // With a limit of 0 there is no share, and connections are closed along with the easy handle
    // of each request.
    if (impl->options.max_idle_per_host > 0) {
        impl->share = curl_share_init();
        if (impl->share == nullptr)
            return error(ErrorKind::Builder, std::nullopt, "curl_share_init failed");
        curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        // The share keeps the raw address of the Impl. Moving a Client moves only the pointer that
        // owns it, so this address stays valid.
        curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
        // Each request makes its own easy handle. Keeping these caches in the share is what lets a
        // later request, even on another thread, reuse a connection, a DNS answer or a TLS
        // session.
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return Client(std::move(impl));
}

// Each pass of the loop performs one hop, then returns or rewrites the URL, method and headers for
// the next. URL problems are reported as builder errors before any network traffic.
HttpResult<Client::StreamOutcome> Client::Impl::run(
    bool post, std::string_view url, const Headers& headers, std::string_view body,
    const std::function<bool(const ResponseHead&)>& on_head,
    const std::function<ChunkAction(std::string_view)>& on_chunk) const {
    auto parsed = parse_url(url);
    if (!parsed)
        return error(ErrorKind::Builder, std::nullopt,
                     "relative URL without a base or unparsable URL");
    if (!parsed->has_host) return error(ErrorKind::Builder, parsed->text, "URL has no host");
    if (parsed->scheme != "http" && parsed->scheme != "https") {
        return error(ErrorKind::Builder, parsed->text, "URL scheme is not allowed");
    }

    EasyHandle easy;
    if (easy.h == nullptr) return error(ErrorKind::Builder, std::nullopt, "curl_easy_init failed");

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const bool has_deadline = options.total_timeout.count() > 0;
    // Fixed once, before the first hop, so the whole redirect chain shares one time budget. A
    // total timeout of 0 means no limit, and this value is then unused.
    const auto deadline = started + options.total_timeout;

    std::string current = parsed->text;
    Headers request_headers = headers;
    bool is_post = post;
    // An owned copy, because libcurl doesn't copy the bytes it is given and a redirect may have to
    // send them again or drop them.
    std::string post_body(body);
    long redirects = 0;
    char error_buffer[CURL_ERROR_SIZE];

    for (;;) {
        Exchange ex;
        ex.on_head = &on_head;
        ex.on_chunk = &on_chunk;
        ex.easy = easy.h;
        ex.url = current;
        ex.follow_redirects = options.max_redirects >= 0;
        if (has_deadline) ex.deadline = deadline;

        // Clears the options of the previous hop, among them pointers to its Exchange and header
        // list, which no longer exist. Live connections in the handle survive the reset.
        curl_easy_reset(easy.h);
        CURL* h = easy.h;
        // Emptied on each hop so that a message from an earlier one can't be reported as the cause
        // of this one.
        error_buffer[0] = '\0';
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for timeouts, which would affect the whole process when
        // several threads make requests.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this, a proxy's reply to CONNECT would reach on_header_line, and its 200 would
        // be taken for the final response.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, options.tcp_nodelay ? 1L : 0L);
        if (options.receive_buffer > 0) {
            curl_easy_setopt(h, CURLOPT_BUFFERSIZE, options.receive_buffer);
        }
        if (share) {
            curl_easy_setopt(h, CURLOPT_SHARE, share);
            // The cache is bounded as a whole, which is the per-host bound for a one-host client.
            curl_easy_setopt(h, CURLOPT_MAXCONNECTS, options.max_idle_per_host);
        }
        if (options.connect_timeout) {
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(options.connect_timeout->count()));
        }
        if (has_deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // With a total of 5000 ms and 1800 ms spent on earlier hops, 3200 ms are left. Zero
            // must not be passed on, since libcurl reads a timeout of 0 as no timeout; a remainder
            // below one millisecond is cut to 0 and ends here too.
            if (left <= 0) {
                // The chain of redirects used up the whole time.
                return error(ErrorKind::Request, current, "operation timed out");
            }
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        }
        if (options.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent->c_str());

        SList list;
        bool has_accept = false;
        bool has_content_type = false;
        for (const auto& [name, value] : request_headers) {
            if (ascii_iequals(name, "Accept")) has_accept = true;
            if (ascii_iequals(name, "Content-Type")) has_content_type = true;
            // A header with an empty value needs the ';' form, or it would be dropped.
            list.add(value.empty() ? name + ";" : name + ": " + value);
        }
        if (!has_accept) list.add("Accept: */*");
        if (is_post) {
            // A name with nothing after the colon removes a header libcurl would add by itself.
            // This stops it from labelling the body as form data, and the next line stops it from
            // waiting for a 100 Continue.
            if (!has_content_type) list.add("Content-Type:");
            list.add("Expect:");
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // The explicit size lets a body with NUL bytes go out whole; otherwise libcurl would
            // measure it as a C string.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(post_body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body.data());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_data);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

        CURLcode rc = curl_easy_perform(h);
        // The order of these checks matters: a callback that stops the transfer makes it return a
        // write error, so the recorded reasons are read before the result code is treated as a
        // failure.
        if (ex.failure) std::rethrow_exception(ex.failure);
        if (ex.expired) {
            if (ex.delivered) return error(ErrorKind::Decode, std::nullopt, "operation timed out");
            return error(ErrorKind::Request, current, "operation timed out");
        }
        // Stopping early at the caller's wish is a success. The flag in the outcome is true when
        // on_chunk aborted and false when on_head declined the body.
        if (rc == CURLE_WRITE_ERROR && (ex.aborted || ex.skip_body)) {
            return StreamOutcome{std::move(ex.head), ex.aborted};
        }
        if (rc != CURLE_OK) {
            std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
            // Once the head has been delivered, a failure concerns the body and is reported as a
            // decode error without a URL. Before that it is a request error that names the current
            // hop.
            if (ex.delivered) return error(ErrorKind::Decode, std::nullopt, std::move(cause));
            if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
                return error(ErrorKind::Builder, current, std::move(cause));
            }
            return error(ErrorKind::Request, current, std::move(cause));
        }
        if (!ex.redirect) {
            if (!ex.delivered) {
                // The transfer ended without delivering a head. If a status was read, the head is
                // delivered now with no body; if not, there is nothing to report.
                if (ex.status == 0) return error(ErrorKind::Request, current, "no response");
                ex.block_done = true;
                if (!ex.deliver()) {
                    if (ex.failure) std::rethrow_exception(ex.failure);
                }
            }
            return StreamOutcome{std::move(ex.head), false};
        }

        // A redirect to follow.
        ++redirects;
        // With a limit of 2 the third redirect fails, and with 0 the first one does. A negative
        // limit never gets here, because redirects are then delivered as ordinary responses.
        if (redirects > options.max_redirects) {
            return error(ErrorKind::Redirect, current, "too many redirects");
        }
        auto target = resolve_location(current, *find_header(ex.headers, "Location"));
        // Redirect targets meet the same conditions as the first URL, so a server can't steer the
        // client to another scheme.
        if (!target || !target->has_host ||
            (target->scheme != "http" && target->scheme != "https")) {
            return error(ErrorKind::Redirect, current, "redirect target is not a usable URL");
        }
        // A 303 always continues as GET, and 301 or 302 turn a POST into one. 307 and 308 keep the
        // method and send the same body again. The headers describing the body go with it, since a
        // leftover Content-Length would announce bytes that are not sent.
        if (ex.status == 303 || (is_post && (ex.status == 301 || ex.status == 302))) {
            is_post = false;
            post_body.clear();
            std::erase_if(request_headers, [](const auto& header) {
                return ascii_iequals(header.first, "Content-Type") ||
                       ascii_iequals(header.first, "Content-Length");
            });
        }
        // Credentials stay with the origin they were meant for.
        if (origin_of(target->text) != origin_of(current)) {
            std::erase_if(request_headers,
                          [](const auto& header) { return is_sensitive_header(header.first); });
        }
        current = std::move(target->text);
    }
}

// Blocks until the transfer ends and calls both callbacks on the calling thread. An exception
// thrown by either comes out of this call.
HttpResult<Client::StreamOutcome> Client::get_stream(
    std::string_view url, const Headers& headers,
    const std::function<bool(const ResponseHead&)>& on_head,
    const std::function<ChunkAction(std::string_view)>& on_chunk) const {
    return impl_->run(false, url, headers, {}, on_head, on_chunk);
}

namespace {
// Joins the head with the gathered body. If the request failed partway, the error is returned and
// the partial body is discarded.
HttpResult<Response> collect(HttpResult<Client::StreamOutcome> outcome, std::string body) {
    if (!outcome) return unexpected(std::move(outcome).error());
    return Response{std::move(outcome->head), std::move(body)};
}
}  // namespace

// Holds the whole body in memory without a size limit; get_stream suits large responses better.
HttpResult<Response> Client::get(std::string_view url, const Headers& headers) const {
    std::string body;
    auto outcome = impl_->run(
        false, url, headers, {}, [](const ResponseHead&) { return true; },
        [&body](std::string_view chunk) {
            body.append(chunk);
            return ChunkAction::Continue;
        });
    return collect(std::move(outcome), std::move(body));
}

// After a redirect that changes the method, the response returned is the one to the final GET, not
// to the POST.
HttpResult<Response> Client::post(std::string_view url, const Headers& headers,
                                  std::string_view request_body) const {
    std::string body;
    auto outcome = impl_->run(
        true, url, headers, request_body, [](const ResponseHead&) { return true; },
        [&body](std::string_view chunk) {
            body.append(chunk);
            return ChunkAction::Continue;
        });
    return collect(std::move(outcome), std::move(body));
}

}  // namespace kestran::http
