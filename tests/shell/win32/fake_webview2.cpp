// A fake WebView2 runtime for the host's tests: one library that serves both as the loader
// (WebView2Loader.dll beside the program) and as an installed runtime's
// EmbeddedBrowserWebView.dll. It plays the page: after a navigation it requests the document and
// every asset the document names through the host's resource handler, and, when the host's
// start-up script carries a channel key, posts an invoke from the page's origin and one from
// another origin. With KESTRAN_FAKE_WV2_RELAY (a port on 127.0.0.1) the page runs for real instead:
// each web view relays to page_relay.mjs, which runs the start-up script and the page in a DOM,
// fetching through this fake; the page's postMessage raises WebMessageReceived (a sub-frame's is
// dropped: it goes to the frame's object, which the host does not use) and ExecuteScript
// evaluates in the page. Every step goes as a line to the file named by KESTRAN_FAKE_WV2_REPORT,
// and at exit the objects still alive (a reference the host kept) and handler references the host
// kept.
//
//   KESTRAN_FAKE_WV2_NOW=1       completions inside the call (else later, through the loop)
//   KESTRAN_FAKE_WV2_FAIL=create the environment's completion reports a failure
//   KESTRAN_FAKE_WV2_FAIL=browser every page load ends with the browser process exiting
//   KESTRAN_FAKE_WV2_NEW_WINDOW=1 a page load ends with a request for a new window
// KestranFakeWebView2Counts gives the live objects and kept handler references while running.

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
// After windows.h, which they need.
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/shell/win32/fake_webview2_stubs.h"

namespace {

using namespace kestran::wv2;
using namespace kestran::wv2::fake;

// Counts the objects of this library that exist now: the Object constructor adds one and its
// destructor takes one away. Above zero at exit means a reference was not released.
std::atomic<long> g_live{0};
// Counts handlers that still had another reference when this library gave up its own. It only
// grows: a handler the host releases later stays counted.
std::atomic<long> g_kept{0};

// Converts in two calls, the first for the size and the second for the bytes. The length is passed
// explicitly, so no terminator is counted and embedded zeros survive. Empty text returns early
// because the Windows call treats a length of zero as an error.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Gives an empty string both for an unset variable and for a value that does not fit. For a value
// that is too long the call returns the size needed, at least 1024 here, so the second test
// rejects it; 1023 characters still fit.
std::string variable(const char* name) {
    char value[1024]{};
    const DWORD size = ::GetEnvironmentVariableA(name, value, sizeof(value));
    return size > 0 && size < sizeof(value) ? std::string(value, size) : std::string();
}

// Opens, appends and closes for each line, so what was reported is in the file even if the process
// ends abruptly, and a test can read it while the host runs. Without a report path it does
// nothing.
void report(const std::string& line) {
    const std::string path = variable("KESTRAN_FAKE_WV2_REPORT");
    if (path.empty()) return;
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Strings handed through WebView2 getters belong to the caller, who frees them with CoTaskMemFree,
// so they must come from the matching allocator. The extra character holds the terminator.
LPWSTR copy_out(const std::string& text) {
    const std::wstring wide = widen(text);
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = L'\0';
    return out;
}

// --- completions: later through a message-only window, as the runtime does, or at once ---

constexpr UINT kDeliver = WM_APP + 7;
constexpr UINT kRelayLine = WM_APP + 8;

class RelayLink;
// Guards the inbox alone. Reader threads add lines to it and the loop's thread takes them out.
std::mutex g_inbox_lock;
std::deque<std::pair<RelayLink*, std::string>> g_inbox;
// Set when a web view connects its relay; it finds the view a line belongs to and passes the line
// on.
std::function<void(RelayLink*, const std::string&)> g_on_line;

// Has no lock because the reader threads do not touch it: tasks are added by calls from the host
// and run by the window procedure.
std::deque<std::function<void()>> g_queue;

// Each posted message takes at most one item, so items run in the order they were queued and one
// loop turn does one step. A message may find its queue empty, for instance after a relay was
// closed and its lines were removed, and is then simply done.
LRESULT CALLBACK deliver_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRelayLine) {
        std::pair<RelayLink*, std::string> item;
        {
            // The lock ends with this block, before the line is handled. Handling it can close the
            // web view and destroy its RelayLink, whose destructor takes the same mutex and would
            // otherwise deadlock.
            std::lock_guard lock(g_inbox_lock);
            if (g_inbox.empty()) return 0;
            item = std::move(g_inbox.front());
            g_inbox.pop_front();
        }
        if (g_on_line) g_on_line(item.first, item.second);
        return 0;
    }
    if (message == kDeliver) {
        if (!g_queue.empty()) {
            // Moved out and removed before it runs, because the task may queue further tasks
            // itself.
            auto task = std::move(g_queue.front());
            g_queue.pop_front();
            task();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// Creates the window on first use. A window's messages arrive on the thread that created it, so
// the first call has to come from the thread whose loop is to run the completions. HWND_MESSAGE
// makes it invisible and leaves it out of ordinary window searches.
HWND deliverer() {
    static HWND hwnd = [] {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = deliver_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestranFakeWebView2";
        ::RegisterClassW(&window_class);
        return ::CreateWindowExW(0, L"KestranFakeWebView2", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, window_class.hInstance, nullptr);
    }();
    return hwnd;
}

// The task goes into the queue before the message is posted, so the message finds it there. It
// does not run until the loop takes the message, which means after the current call has returned.
void later(std::function<void()> task) {
    g_queue.push_back(std::move(task));
    ::PostMessageW(deliverer(), kDeliver, 0, 0);
}

// The variable is read on each call. The two modes let the tests drive a host both with a
// completion that arrives before the starting call returns and with one that arrives afterwards.
void complete(std::function<void()> task) {
    if (variable("KESTRAN_FAKE_WV2_NOW") == "1")
        task();
    else
        later(std::move(task));
}

// --- the relay to the page's process: lines of JSON over loopback ---

class RelayLink {
  public:
    // Null when no relay is set or it cannot be reached.
    static RelayLink* open() {
        const std::string port = variable("KESTRAN_FAKE_WV2_RELAY");
        if (port.empty()) return nullptr;
        deliverer();  // on the loop's thread, before the reader posts to it
        static WSADATA data;
        // Winsock is started once per process; the static keeps the result for the later web
        // views.
        static const bool started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!started) return nullptr;
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(static_cast<u_short>(std::stoi(port)));
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        if (s == INVALID_SOCKET ||
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            report("relay unreachable");
            if (s != INVALID_SOCKET) ::closesocket(s);
            return nullptr;
        }
        auto* link = new RelayLink(s);
        // The reader starts when the link is fully built. It uses the socket and the link's
        // address, not this handle, which is kept so the destructor can wait for the thread.
        link->reader_ = ::CreateThread(nullptr, 0, &RelayLink::read, link, 0, nullptr);
        return link;
    }
    // The order matters. Shutting the socket down wakes the reader from recv, the wait makes sure
    // it has stopped using this object, and after that no new line can be added. Then the lines
    // still queued for this link are removed, so none is delivered with a dangling pointer.
    ~RelayLink() {
        ::shutdown(socket_, SD_BOTH);
        ::closesocket(socket_);
        ::WaitForSingleObject(reader_, INFINITE);
        ::CloseHandle(reader_);
        std::lock_guard lock(g_inbox_lock);
        std::erase_if(g_inbox, [this](const auto& item) { return item.first == this; });
    }
    // One message is one line: the JSON writer escapes line breaks inside strings, so the newline
    // added here is the only raw one. send may take just part of the data, hence the loop; when
    // the connection is gone the rest is dropped without a report.
    void send(const nlohmann::json& message) {
        const std::string line = message.dump() + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const int n =
                ::send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

  private:
    explicit RelayLink(SOCKET s) : socket_(s) {}
    // Runs on its own thread and does no more than split the stream into lines and queue them;
    // parsing and the host's handlers stay on the loop's thread. The thread ends when recv gives
    // zero for a closed connection or a negative value for an error.
    static DWORD WINAPI read(void* self) {
        auto* link = static_cast<RelayLink*>(self);
        std::string buffered;
        char chunk[65536];
        for (;;) {
            const int n = ::recv(link->socket_, chunk, sizeof(chunk), 0);
            if (n <= 0) return 0;
            buffered.append(chunk, static_cast<std::size_t>(n));
            // A read can end in the middle of a line or hold several. If it brings two full lines
            // and half a third, two are queued and the half stays in the buffer until the next
            // read completes it.
            for (auto at = buffered.find('\n'); at != std::string::npos; at = buffered.find('\n')) {
                {
                    std::lock_guard lock(g_inbox_lock);
                    // Queued before the message is posted and under the lock, so the window
                    // procedure finds the line when the message arrives.
                    g_inbox.emplace_back(link, buffered.substr(0, at));
                }
                buffered.erase(0, at + 1);
                ::PostMessageW(deliverer(), kRelayLine, 0, 0);
            }
        }
    }
    SOCKET socket_;
    HANDLE reader_ = nullptr;
};

// Carries a body through JSON, which takes only valid UTF-8 while an image or font can hold any
// byte. Each byte becomes two digits, so 0x0a gives "0a". The loop uses unsigned char because a
// negative index would result from bytes above 127 where char is signed.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// --- objects ---

template <class Stub, class Interface>
class Object : public Stub {
  public:
    // Every object starts with one reference, owned by whoever created it. That is why the code
    // below calls Release after handing an object to a handler: a host that wants to keep it must
    // have added its own.
    Object() { ++g_live; }
    // Virtual, so that `delete this` in Release runs the derived destructor and frees what that
    // object holds.
    virtual ~Object() { --g_live; }
    // Answers IUnknown and the one interface the object was made for, and adds a reference for the
    // caller. Any other id clears the output and fails, so a host that asks for a newer interface
    // takes its fallback path.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_of<Interface>())) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, since the member is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// A handler the host gave: QueryInterface must answer its own id and IUnknown only.
template <class H>
void check_handler(H* handler) {
    // Each successful query adds a reference that has to be given back at once, or the later count
    // of kept handlers would blame the host for it.
    void* out = nullptr;
    bool right = SUCCEEDED(handler->QueryInterface(iid_of<H>(), &out)) && out == handler;
    if (out) handler->Release();
    out = nullptr;
    right = right && SUCCEEDED(handler->QueryInterface(IID_IUnknown, &out)) && out != nullptr;
    if (out) static_cast<IUnknown*>(out)->Release();
    // Starts from a value that is not null, so a handler that refuses the id but forgets to clear
    // the output is noticed. The settings interface serves as an id no handler should answer.
    out = reinterpret_cast<void*>(1);
    right = right && handler->QueryInterface(IID_ICoreWebView2Settings, &out) == E_NOINTERFACE &&
            out == nullptr;
    if (!right) report("handler-qi wrong");
}

// Our reference to a host handler goes: the host should hold none by now.
void drop_handler(IUnknown* handler) {
    // Release returns the references left. Anything but zero means that someone besides this
    // library still holds the handler.
    if (handler->Release() != 0) ++g_kept;
}

// After a completion: when it ran inside the host's call, the host's own reference is still
// held until that call returns, so ours goes later.
void drop_completed(IUnknown* handler) {
    if (variable("KESTRAN_FAKE_WV2_NOW") == "1")
        later([handler] { drop_handler(handler); });
    else
        drop_handler(handler);
}

// One list of handlers for one event. Tokens count from 1 separately in each list, so the same
// number can stand for handlers of different events and is valid only for the event that gave it
// out.
template <class H>
class Event {
  public:
    HRESULT add(H* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        check_handler(handler);
        handler->AddRef();
        token->value = ++next_;
        list_.emplace_back(token->value, handler);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        // Taken out of the list before it is released, because the release may destroy the handler
        // and run host code. A token that is not in the list is reported and refused, which shows
        // a handler removed twice or from the wrong event.
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (it->first == token.value) {
                H* handler = it->second;
                list_.erase(it);
                drop_handler(handler);
                return S_OK;
            }
        }
        report("remove-unknown-token");
        return E_INVALIDARG;
    }
    template <class... A>
    void raise(A... args) {
        // Works on a copy, so a handler may add or remove handlers while the event runs without
        // upsetting the loop. The extra reference around Invoke keeps a handler that removes
        // itself alive until its own call has returned.
        auto copy = list_;
        for (auto& [token, handler] : copy) {
            handler->AddRef();
            handler->Invoke(args...);
            handler->Release();
        }
    }
    // Called when the web view closes. A host that tidied up has removed its handlers by then, so
    // each one still here is reported before it is released.
    void clear() {
        for (auto& [token, handler] : list_) {
            report("handler-left-registered");
            drop_handler(handler);
        }
        list_.clear();
    }

  private:
    INT64 next_ = 0;
    std::vector<std::pair<INT64, H*>> list_;
};

struct Response : Object<StubWebResourceResponse, ICoreWebView2WebResourceResponse> {
    // Owned: the reference is added in CreateWebResourceResponse and released with the response.
    // It is null for an answer without a body.
    IStream* content = nullptr;
    int status = 0;
    std::string headers;
    ~Response() override {
        if (content) content->Release();
    }
};

struct Request : Object<StubWebResourceRequest, ICoreWebView2WebResourceRequest> {
    std::string uri;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
        *out = copy_out("GET");
        return S_OK;
    }
};

struct ResourceArgs
    : Object<StubWebResourceRequestedEventArgs, ICoreWebView2WebResourceRequestedEventArgs> {
    // Owned by these arguments: fetch() puts the new request's first reference here, and the
    // destructor releases it. Callers of get_Request get a reference of their own.
    Request* request = nullptr;
    ICoreWebView2WebResourceResponse* response = nullptr;
    ~ResourceArgs() override {
        if (request) request->Release();
        if (response) response->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        request->AddRef();
        *out = request;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // The new response gets its reference before the old one loses its own, so setting the
        // same object again cannot destroy it in between.
        if (value) value->AddRef();
        if (response) response->Release();
        response = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
        *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
};

struct MessageArgs
    : Object<StubWebMessageReceivedEventArgs, ICoreWebView2WebMessageReceivedEventArgs> {
    std::string source, text;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy_out(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        *out = copy_out(text);
        return S_OK;
    }
};

// Used for two things: a page navigation in load() and the file dropped on the window in loaded().
// In both the host decides through put_Cancel, and the caller reads `cancel` after the event.
struct StartingArgs
    : Object<StubNavigationStartingEventArgs, ICoreWebView2NavigationStartingEventArgs> {
    std::string uri;
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
};

struct NewWindowArgs
    : Object<StubNewWindowRequestedEventArgs, ICoreWebView2NewWindowRequestedEventArgs> {
    // Stays FALSE unless the host takes the request over; loaded() writes the value to the report.
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out("https://example.com/news");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

struct CompletedArgs
    : Object<StubNavigationCompletedEventArgs, ICoreWebView2NavigationCompletedEventArgs> {
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        *out = TRUE;
        return S_OK;
    }
};

struct FailedArgs : Object<StubProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        return S_OK;
    }
};

struct Settings : Object<StubSettings, ICoreWebView2Settings> {
    // All start switched on, so a zero in the report is something the host switched off itself.
    BOOL web_message = TRUE, status_bar = TRUE, dev_tools = TRUE, context_menus = TRUE, zoom = TRUE;
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
        return web_message = v, S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
        return status_bar = v, S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        return dev_tools = v, S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return context_menus = v, S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return zoom = v, S_OK; }
};

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

struct WebView : Object<StubWebView, ICoreWebView2> {
    // The view owns the first reference and releases it in its destructor; the host gets further
    // ones through get_Settings.
    Settings* settings = new Settings;
    // The page's address, set in load() once the host has let the navigation through. A cancelled
    // navigation leaves the earlier page in place.
    std::string source;
    std::string script;
    std::string filter;
    // Set once by close(). Navigations that are still queued check it, and link() makes no new
    // connection after it.
    bool closed = false;
    Event<ICoreWebView2NavigationStartingEventHandler> starting;
    Event<ICoreWebView2NavigationCompletedEventHandler> completed;
    Event<ICoreWebView2WebMessageReceivedEventHandler> messages;
    Event<ICoreWebView2WebResourceRequestedEventHandler> resources;
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
    Event<ICoreWebView2ProcessFailedEventHandler> failures;
    ICoreWebView2Environment* environment = nullptr;  // not owned: the environment outlives us
    RelayLink* relay = nullptr;
    // Remembers the attempt and not its success, so a relay that is unset or unreachable is tried
    // once per view and not on each call.
    bool relay_tried = false;
    int next_execute = 1;
    // Handlers waiting for the page's process to return a script's result, by the number sent with
    // the script. Each holds a reference that is released when the result comes or the relay is
    // dropped.
    std::map<int, ICoreWebView2ExecuteScriptCompletedHandler*> executing;
    int last_status = 0;
    std::string last_mime;

    ~WebView() override {
        drop_relay();
        settings->Release();
    }

    // The page's process, when the test runs one; connected once.
    RelayLink* link() {
        if (!relay_tried && !closed) {
            relay_tried = true;
            relay = RelayLink::open();
            if (relay) {
                views()[relay] = this;
                g_on_line = [](RelayLink* from, const std::string& line) {
                    auto it = views().find(from);
                    if (it != views().end()) it->second->relayed(nlohmann::json::parse(line));
                };
            }
        }
        return relay;
    }
    static std::map<RelayLink*, WebView*>& views() {
        static std::map<RelayLink*, WebView*> all;
        return all;
    }
    // Unlisted first and deleted second, so no line can be routed to a view that is closing.
    // Scripts still waiting will get no result now; their handlers are released without being
    // called.
    void drop_relay() {
        if (relay == nullptr) return;
        views().erase(relay);
        delete relay;
        relay = nullptr;
        for (auto& [id, handler] : executing) drop_handler(handler);
        executing.clear();
    }

    // A line from the page's process.
    void relayed(const nlohmann::json& message) {
        const std::string op = message.value("op", "");
        if (op == "fetch") {
            // fetch() leaves the status and type in members beside the body it returns, so the
            // reply is put together from all three. The id goes back as it came, so the page can
            // match it to its request.
            const std::string body = fetch(message.at("url").get<std::string>());
            relay->send({{"op", "fetched"},
                         {"id", message.at("id")},
                         {"status", last_status},
                         {"type", last_mime},
                         {"body", hex(body)}});
        } else if (op == "loaded") {
            // The scripted page also asks for an asset that does not exist, as load() does without
            // a relay, so both ways exercise the host's answer for a missing file.
            fetch(source.substr(0, source.find('/', source.find("//") + 2)) + "/no-such-asset.js");
            loaded(source);
        } else if (op == "post") {
            const std::string from = message.at("source").get<std::string>();
            // Messages from a sub-frame are written down and go no further; the host's handler
            // sees those from the page itself.
            if (message.value("frame", false)) {
                report("frame-message from " + from);
                return;
            }
            auto* args = new MessageArgs;
            args->source = from;
            args->text = message.at("text").get<std::string>();
            report("post from " + from);
            messages.raise(static_cast<ICoreWebView2*>(this),
                           static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
            args->Release();
        } else if (op == "result") {
            auto it = executing.find(message.at("id").get<int>());
            if (it == executing.end()) return;
            auto* handler = it->second;
            // Removed before the handler is called. The handler may close the web view, which
            // releases everything still in the map, and this one would then be released twice.
            executing.erase(it);
            handler->Invoke(S_OK, widen(message.at("json").get<std::string>()).c_str());
            drop_handler(handler);
        } else if (op == "report") {
            report(message.at("line").get<std::string>());
        }
    }

    void close() {
        // Set first, so nothing that runs during the clean-up below can open a new relay. The
        // relay goes next, before the handlers its lines would be passed to.
        closed = true;
        drop_relay();
        starting.clear();
        completed.clear();
        messages.clear();
        resources.clear();
        new_windows.clear();
        failures.clear();
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        settings->AddRef();
        *out = settings;
        return S_OK;
    }
    // Before the first page is loaded a web view is at about:blank, so an empty source is given as
    // that.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy_out(source.empty() ? "about:blank" : source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        const std::string address = narrow(uri);
        report("navigate " + address + (script.empty() ? " without-script" : " with-script"));
        // The settings are written at the moment of navigation because they take effect with the
        // next page; a host that sets them afterwards shows up here with the old values.
        report("settings webmessage=" + std::to_string(settings->web_message) +
               " statusbar=" + std::to_string(settings->status_bar) +
               " devtools=" + std::to_string(settings->dev_tools) + " contextmenus=" +
               std::to_string(settings->context_menus) + " zoom=" + std::to_string(settings->zoom));
        // The queued load holds a reference, so the view exists when it runs even if the host has
        // released everything. It may have been closed by then, and in that case nothing is
        // loaded. Navigation goes through later() in both completion modes.
        AddRef();
        later([this, address] {
            if (!closed) load(address);
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return starting.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return starting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) override {
        return completed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return completed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return failures.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return failures.remove(t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR text,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
        // Kept for two uses: Navigate reports whether it was there in time, and loaded() looks for
        // the channel key in it. With a relay it is sent on now, so the page's process has the
        // script before the address.
        script = narrow(text);
        report("startup-script " + std::to_string(script.size()));
        if (RelayLink* page = link()) page->send({{"op", "script"}, {"text", script}});
        if (h == nullptr) return S_OK;
        check_handler(h);
        h->AddRef();
        complete([h] {
            h->Invoke(S_OK, L"1");
            drop_completed(h);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR text, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
        // Line breaks become spaces in the reported copy, which keeps one call on one line of the
        // report. The page is sent the original text, since a break can end a statement or a
        // comment.
        std::string line = narrow(text);
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        report("execute " + line);
        if (RelayLink* page = link()) {
            // The number is used up even when no handler was given; a result that comes back for
            // it finds no entry and is ignored.
            const int id = next_execute++;
            page->send({{"op", "execute"}, {"id", id}, {"script", narrow(text)}});
            if (h == nullptr) return S_OK;
            check_handler(h);
            h->AddRef();
            executing[id] = h;
            return S_OK;
        }
        if (h == nullptr) return S_OK;
        check_handler(h);
        h->AddRef();
        // Without a page to evaluate it, each script answers null, the JSON text a script without
        // a value gives.
        complete([h] {
            h->Invoke(S_OK, L"null");
            drop_completed(h);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR params,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* h) override {
        report("devtools " + narrow(method) + " " + narrow(params));
        check_handler(h);
        h->AddRef();
        complete([h] {
            // The answer is the same for every method and has the shape of an evaluated number, so
            // a test can tell that the reply was passed through.
            h->Invoke(S_OK, LR"({"result":{"type":"number","value":3}})");
            drop_completed(h);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                   ICoreWebView2CapturePreviewCompletedHandler* h) override {
        if (format != COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG || stream == nullptr)
            return E_INVALIDARG;
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        // Written inside the call and before the completion is queued, so the stream already has
        // its content when the host is told it is ready.
        stream->Write(png, sizeof(png), nullptr);
        check_handler(h);
        h->AddRef();
        complete([h] {
            h->Invoke(S_OK);
            drop_completed(h);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        report("reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return messages.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return messages.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return new_windows.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return new_windows.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
        return resources.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        return resources.remove(t);
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        filter = narrow(uri);
        report("filter " + filter + " " + std::to_string(static_cast<int>(context)));
        return S_OK;
    }

    // One request through the host's handler, as the page's loader makes it.
    std::string fetch(const std::string& uri) {
        const std::string prefix = filter.substr(0, filter.find('*'));
        if (filter.empty() || !uri.starts_with(prefix)) {
            report("unfiltered " + uri);
            return {};
        }
        auto* args = new ResourceArgs;
        args->request = new Request;
        args->request->uri = uri;
        // The handlers answer inside this call by putting a response into the arguments, so it can
        // be read right after.
        resources.raise(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
        std::string body;
        // The cast relies on the host making its responses with CreateWebResourceResponse below,
        // which creates this very type.
        auto* response = static_cast<Response*>(args->response);
        last_status = response ? response->status : 0;
        last_mime.clear();
        if (response == nullptr) {
            report("fetch " + uri + " no-response");
        } else {
            if (response->content) {
                char buffer[65536];
                ULONG read = 0;
                // A stream may give less than was asked for, so reading goes on until it fails or
                // yields nothing.
                while (SUCCEEDED(response->content->Read(buffer, sizeof(buffer), &read)) &&
                       read > 0)
                    body.append(buffer, read);
            }
            std::string mime = "-";
            // The header name with its colon and space is 14 characters. For "Content-Type:
            // text/html" followed by a line break, the value starts at 14, the break is at 23, and
            // the nine characters between are "text/html". As the last header without a break, it
            // runs to the end of the text.
            const auto at = response->headers.find("Content-Type: ");
            if (at != std::string::npos)
                mime = response->headers.substr(
                    at + 14, response->headers.find_first_of("\r\n", at) - (at + 14));
            if (mime != "-") last_mime = mime;
            char line[64];
            std::snprintf(line, sizeof(line), "%016llx",
                          static_cast<unsigned long long>(fnv1a(body)));
            // Size and digest stand for the body, so a test can check that the bytes arrived whole
            // without having them in the report.
            report("fetch " + uri + " " + std::to_string(response->status) + " " + mime + " " +
                   std::to_string(body.size()) + " " + line);
        }
        // Frees the request and drops this side's reference to the response, which is why the body
        // was copied out first.
        args->Release();
        return body;
    }

    // Starts with the host's permission, then either leaves the work to the page's process or
    // plays the page itself. With a relay it returns early, and loaded() runs when that process
    // sends its own "loaded" line.
    void load(const std::string& uri) {
        auto* start = new StartingArgs;
        start->uri = uri;
        starting.raise(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2NavigationStartingEventArgs*>(start));
        const bool cancelled = start->cancel;
        start->Release();
        if (cancelled) {
            report("cancelled " + uri);
            return;
        }
        source = uri;
        if (RelayLink* page = link()) {
            page->send({{"op", "navigate"}, {"url", uri}});
            return;
        }
        const std::string origin = uri.substr(0, uri.find('/', uri.find("//") + 2));
        const std::string document = fetch(uri);
        // Every asset the document names, and one it does not have.
        static const std::regex named(R"re((?:src|href)="([^"]+)")re");
        for (std::sregex_iterator it(document.begin(), document.end(), named), end; it != end;
             ++it) {
            std::string path = (*it)[1];
            // Full addresses are left alone. The rest are taken from the root: "./app.js",
            // "app.js" and "/app.js" all ask for "/app.js" of the page's origin.
            if (path.find("://") != std::string::npos) continue;
            if (path.starts_with("./")) path = path.substr(1);
            if (!path.starts_with("/")) path = "/" + path;
            fetch(origin + path);
        }
        fetch(origin + "/no-such-asset.js");
        loaded(uri);
    }

    void loaded(const std::string& uri) {
        auto* done = new CompletedArgs;
        completed.raise(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2NavigationCompletedEventArgs*>(done));
        done->Release();
        report("loaded " + uri);

        // The page counts as loaded first and the browser process exits after it, so the host
        // meets the failure with a finished page. Nothing else is played for this page.
        if (variable("KESTRAN_FAKE_WV2_FAIL") == "browser") {
            auto* failed = new FailedArgs;
            failures.raise(static_cast<ICoreWebView2*>(this),
                           static_cast<ICoreWebView2ProcessFailedEventArgs*>(failed));
            failed->Release();
            return;
        }
        // The page's first call, as the start-up script would send it; and the same from a
        // document of another origin, which the host passes on and the core must drop.
        static const std::regex key_line(R"(const KEY = ("[^"]*");)");
        std::smatch key;
        // With a relay the real script makes its own calls, so the two posts are left out. Without
        // one, a start-up script that carries no key ends the page here, and neither the dropped
        // file nor the new window follows.
        if (relay == nullptr) {
            if (!std::regex_search(script, key, key_line)) return;
            // The captured group includes the quotes, so the key can go into the JSON text as it
            // stands. The ids 7 and 8 tell the page's call from the foreign one in the report and
            // in any reply.
            post(source, 7, key[1]);
            post("http://elsewhere.example/index.html", 8, key[1]);
        }
        // A file dropped on the window.
        auto* drop = new StartingArgs;
        drop->uri = "file:///C:/dropped.txt";
        starting.raise(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2NavigationStartingEventArgs*>(drop));
        // A browser opens a dropped file by navigating to it, so the host has to cancel this to
        // keep its page. The line says which of the two happened.
        report(std::string(drop->cancel ? "cancelled " : "followed ") + drop->uri);
        drop->Release();
        if (variable("KESTRAN_FAKE_WV2_NEW_WINDOW") == "1") {
            auto* opened = new NewWindowArgs;
            new_windows.raise(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(opened));
            report("new-window handled=" + std::to_string(opened->handled));
            opened->Release();
        }
    }

    void post(const std::string& from, int id, const std::string& key) {
        auto* args = new MessageArgs;
        args->source = from;
        args->text = R"({"kind":"invoke","key":)" + key + R"(,"page":"fakepage","id":)" +
                     std::to_string(id) + R"(,"name":"plugin:app|version","args":{}})";
        report("post " + std::to_string(id) + " from " + from);
        messages.raise(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
        args->Release();
    }
};

struct Controller : Object<StubController, ICoreWebView2Controller> {
    // The controller owns the view's first reference, so the view lives at least as long as the
    // controller and longer if the host keeps the pointer from get_CoreWebView2.
    WebView* view = new WebView;
    RECT bounds{};
    ~Controller() override { view->Release(); }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        report("visible " + std::to_string(visible));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        // Only a change is reported, so repeated layouts with the same rectangle add no lines. A
        // move without a new size does count as a change, and a first rectangle of all zeros does
        // not.
        if (!EqualRect(&value, &bounds))
            report("bounds " + std::to_string(value.right - value.left) + "x" +
                   std::to_string(value.bottom - value.top));
        bounds = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        report("close");
        // Closing ends the relay and the events but frees nothing by itself; the objects go when
        // the host releases its references, which is what the live count checks.
        view->close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        view->AddRef();
        *out = view;
        return S_OK;
    }
};

struct Environment : Object<StubEnvironment, ICoreWebView2Environment> {
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
        if (!::IsWindow(parent)) return E_INVALIDARG;
        check_handler(h);
        h->AddRef();
        auto* controller = new Controller;
        controller->view->environment = this;
        // The completion may run after the host has let go of the environment, so it holds a
        // reference of its own until it is done.
        AddRef();
        complete([this, h, controller] {
            h->Invoke(S_OK, controller);
            // Gives up the creator's reference after the handler has had its chance to add one. If
            // the host did not, the controller and its view are destroyed here.
            controller->Release();
            drop_completed(h);
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** out) override {
        // The new object's first reference passes to the host, which releases it after setting the
        // response. The stream gets a reference of its own, because the body is read after the
        // host's handler has returned.
        auto* response = new Response;
        if (content) content->AddRef();
        response->content = content;
        response->status = status;
        response->headers = headers ? narrow(headers) : std::string();
        *out = response;
        return S_OK;
    }
};

// Both entry points end here; `how` says in the report which one the host used and so whether it
// went through the loader or straight to a runtime. The call is reported before the handler is
// checked, so a refused call leaves a line as well.
HRESULT create(const std::string& how, PCWSTR user_data,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    report(how + " " + (user_data ? narrow(user_data) : std::string("-")));
    if (h == nullptr) return E_POINTER;
    check_handler(h);
    h->AddRef();
    // Read now and not in the completion, so the outcome is fixed at the time of the call even if
    // the variable changes before the loop delivers it.
    const bool fails = variable("KESTRAN_FAKE_WV2_FAIL") == "create";
    complete([h, fails] {
        if (fails) {
            // The call itself has succeeded by then; the failure reaches the host through the
            // completion, with no environment, so the host has to check the code it is given
            // there.
            h->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        } else {
            auto* environment = new Environment;
            h->Invoke(S_OK, environment);
            // The host must have added a reference during the call to keep the environment;
            // otherwise it is destroyed here.
            environment->Release();
        }
        drop_completed(h);
    });
    return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create("loader", user_data, handler);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtime_type, PCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create("runtime type=" + std::to_string(runtime_type), user_data, handler);
}

extern "C" __declspec(dllexport) void KestranFakeWebView2Counts(long* live, long* kept) {
    *live = g_live.load();
    *kept = g_kept.load();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // The last line of a report. Both numbers are zero when the host released every object and let
    // go of each handler in time.
    if (reason == DLL_PROCESS_DETACH)
        report("exit live=" + std::to_string(g_live.load()) +
               " kept=" + std::to_string(g_kept.load()));
    return TRUE;
}
