/*
 * Hosts a WebView2 page inside a parent window and drives it through a chain of asynchronous
 * steps: begin() asks for an environment, created_environment() for a controller,
 * created_controller() wires events and the start-up script, and script_added() starts the first
 * navigation. The host and the runtime's callbacks meet in one shared State; callbacks that need
 * it hold it weakly, so one that arrives after the host has died does nothing. close() ends a
 * chain at any point by setting `gone`, which later steps check first. A browser process that
 * exits causes one restart of the whole chain; a second exit, like a failed step, ends in
 * give_up().
 */
#include "shell/win32/webview2_host.h"

#include <shlwapi.h>

#include <cstdio>

#include "shell/win32/com.h"
#include "shell/win32/webview2_loader.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {

using namespace wv2;

// Takes over a string that the runtime allocated: the text is copied out and the buffer freed, so
// the caller must not use the pointer afterwards. Null gives an empty string.
std::string take_string(LPWSTR text) {
    if (text == nullptr) return {};
    std::string out = narrow(text);
    ::CoTaskMemFree(text);
    return out;
}

namespace {

template <class I, class... Args, class F>
Ref<I> handler(F body) {
    return make_handler<I, Args...>(std::function<HRESULT(Args...)>(std::move(body)));
}

// The cast to unsigned long keeps the sign bit as a plain hex digit: E_FAIL gives "0x80004005",
// ten characters and a terminator, which fits the 16 bytes.
std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

// Owned by the host through a shared_ptr. A callback locks its weak pointer for the length of one
// call, so the state cannot vanish in the middle of a step.
struct WebView2Host::State : std::enable_shared_from_this<State> {
    HWND parent = nullptr;
    HostSetup setup;
    Ref<ICoreWebView2Environment> environment;
    Ref<ICoreWebView2Controller> controller;
    Ref<ICoreWebView2> view;
    // Each event registration is stored with the method that undoes it, so close() can remove them
    // in one loop without knowing the events.
    std::vector<std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2::*)(EventRegistrationToken),
                          EventRegistrationToken>>
        tokens;
    std::string url;  // to load, or loaded before the view was there
    // True from script_added() until close(); only then may the page be navigated or called.
    bool ready = false;
    // Never cleared, not even by close(), so a host gets one restart in its whole life.
    bool restarted = false;
    // Set by close() and cleared only for the restart in browser_failed(). While it is set, late
    // completions return without touching the released objects.
    bool gone = false;
    // The entries hold a plain pointer to the host. That holds because the host's destructor calls
    // close(), which drops them.
    std::vector<std::function<void()>> waiting;  // calls made before the page was ready

    void begin();
    void created_environment(HRESULT result, ICoreWebView2Environment* created);
    void created_controller(HRESULT result, ICoreWebView2Controller* created);
    void script_added(HRESULT result);
    void close();
    void give_up(const std::string& reason);
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    void browser_failed();
    std::weak_ptr<State> weak() { return weak_from_this(); }
};

void WebView2Host::State::begin() {
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                        ICoreWebView2Environment*>(
        [self = weak()](HRESULT result, ICoreWebView2Environment* created) {
            if (auto state = self.lock()) state->created_environment(result, created);
            return S_OK;
        });
    // An error here means that the handler will not be called, so it has to be reported from this
    // place. As start() calls begin(), setup.failed can run before start() has returned.
    if (auto started = create_webview2_environment(setup.user_data_folder, done.get()); !started)
        give_up(started.error());
}

void WebView2Host::State::created_environment(HRESULT result, ICoreWebView2Environment* created) {
    // The host may have been closed while the runtime was still working; building on would bring a
    // closed state back to life.
    if (gone) return;
    if (FAILED(result) || created == nullptr)
        return give_up("the WebView2 environment failed (" + hresult_text(result) + ")");
    // Asked for by id, as the runtime's object may answer several interfaces.
    if (FAILED(created->QueryInterface(IID_ICoreWebView2Environment,
                                       reinterpret_cast<void**>(environment.put()))))
        return give_up("the WebView2 environment lacks its interface");
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>(
        [self = weak()](HRESULT result, ICoreWebView2Controller* made) {
            if (auto state = self.lock()) state->created_controller(result, made);
            return S_OK;
        });
    // This result tells only whether creation was started. The outcome itself arrives in
    // created_controller().
    result = environment->CreateCoreWebView2Controller(parent, done.get());
    if (FAILED(result))
        give_up("the WebView2 controller could not be created (" + hresult_text(result) + ")");
}

void WebView2Host::State::created_controller(HRESULT result, ICoreWebView2Controller* created) {
    if (gone) return;
    if (FAILED(result) || created == nullptr)
        return give_up("the WebView2 controller failed (" + hresult_text(result) + ")");
    // Under COM rules the callback's argument is only lent for the length of the call, so the
    // state needs a reference of its own to keep the controller.
    controller = Ref<ICoreWebView2Controller>::share(created);
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view)
        return give_up("the WebView2 controller has no web view");

    Ref<ICoreWebView2Settings> settings;
    // Settings are not essential: if they cannot be had, the page runs on with the runtime's
    // defaults.
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_AreDevToolsEnabled(setup.automation ? TRUE : FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
    }

    // One variable serves all the registrations below, since its value is copied into `tokens`
    // after each. Only a registration that succeeded is recorded, so close() never removes one
    // that was not made.
    EventRegistrationToken token{};
    auto served = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebResourceRequestedEventArgs*>(
        [self = weak()](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto state = self.lock()) state->serve(args);
            return S_OK;
        });
    if (SUCCEEDED(view->add_WebResourceRequested(served.get(), &token)))
        tokens.emplace_back(&ICoreWebView2::remove_WebResourceRequested, token);
    view->AddWebResourceRequestedFilter(widen(setup.origin + "/*").c_str(),
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    auto received = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebMessageReceivedEventArgs*>(
        [self = weak()](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto state = self.lock();
            // Returning S_OK for an ignored message is deliberate: there is nothing the runtime
            // should treat as a failure.
            if (!state || state->gone || !state->setup.message) return S_OK;
            LPWSTR text = nullptr;
            // Anything but a plain string is no channel message.
            if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
            std::string message = take_string(text);
            LPWSTR source = nullptr;
            // Stays empty when the source cannot be read, so the receiver gets the message with no
            // sender address.
            std::string sender;
            if (SUCCEEDED(args->get_Source(&source))) sender = take_string(source);
            // This event comes from top-level documents only.
            state->setup.message(std::move(message), MessageSource{std::move(sender), true});
            return S_OK;
        });
    if (SUCCEEDED(view->add_WebMessageReceived(received.get(), &token)))
        tokens.emplace_back(&ICoreWebView2::remove_WebMessageReceived, token);

    // Needs no state, as the decision rests on the address alone. take_string() runs only after
    // get_Uri has succeeded, and frees the address whether or not the navigation is cancelled.
    auto starting = handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationStartingEventArgs*>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            // A file dropped on the window would replace the launcher's page with the file.
            if (SUCCEEDED(args->get_Uri(&uri)) && take_string(uri).starts_with("file:"))
                args->put_Cancel(TRUE);
            return S_OK;
        });
    if (SUCCEEDED(view->add_NavigationStarting(starting.get(), &token)))
        tokens.emplace_back(&ICoreWebView2::remove_NavigationStarting, token);

    auto new_window = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2NewWindowRequestedEventArgs*>(
        [self = weak()](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            std::string address;
            if (SUCCEEDED(args->get_Uri(&uri))) address = take_string(uri);
            // Marked as handled before the state is looked at, so the runtime opens no window of
            // its own even if the host has gone or has no open_url.
            args->put_Handled(TRUE);
            auto state = self.lock();
            if (state && !address.empty() && state->setup.open_url) state->setup.open_url(address);
            return S_OK;
        });
    if (SUCCEEDED(view->add_NewWindowRequested(new_window.get(), &token)))
        tokens.emplace_back(&ICoreWebView2::remove_NewWindowRequested, token);

    auto failed = handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                          ICoreWebView2ProcessFailedEventArgs*>(
        [self = weak()](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            auto state = self.lock();
            // Only the end of the browser process takes the environment, controller and view with
            // it. Other kinds of process failure are ignored here.
            if (state && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                state->browser_failed();
            return S_OK;
        });
    if (SUCCEEDED(view->add_ProcessFailed(failed.get(), &token)))
        tokens.emplace_back(&ICoreWebView2::remove_ProcessFailed, token);

    // resize() does nothing until the controller exists, so size changes during start-up are
    // caught up with here by reading the client area afresh.
    RECT client{};
    ::GetClientRect(parent, &client);
    controller->put_Bounds(client);
    controller->put_IsVisible(TRUE);

    // The first navigation waits for the script, so that no document starts without it.
    auto added =
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [self = weak()](HRESULT result, LPCWSTR) {
                if (auto state = self.lock()) state->script_added(result);
                return S_OK;
            });
    result =
        view->AddScriptToExecuteOnDocumentCreated(widen(setup.startup_script).c_str(), added.get());
    // A refusal at once means no completion call, so it is reported here; a later refusal comes
    // through script_added().
    if (FAILED(result)) give_up("the start-up script was refused (" + hresult_text(result) + ")");
}

// Last step of the chain. `ready` must be set before the queued calls run, or call_async() would
// put each of them back in the queue.
void WebView2Host::State::script_added(HRESULT result) {
    if (gone || !view) return;
    if (FAILED(result))
        return give_up("the start-up script was refused (" + hresult_text(result) + ")");
    ready = true;
    // `url` holds the latest address given to load(), so several loads during start-up lead to a
    // single navigation, to the last one.
    if (!url.empty()) view->Navigate(widen(url).c_str());
    // Moved out first, so the loop walks a list of its own and a call that leads to close() or
    // queues something new cannot disturb it.
    auto calls = std::move(waiting);
    for (auto& call : calls) call();
}

// Answers a request for the origin from memory. Returning without put_Response leaves the request
// to the runtime's normal handling, which happens only when an object or the address cannot be
// had.
void WebView2Host::State::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (gone || !environment) return;
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri))) return;
    const std::string address = take_string(uri);
    std::optional<Asset> asset;
    // No asset, or no serve_asset at all, leaves `asset` empty and leads to the 404 below, so an
    // unknown path under the origin is still answered here.
    if (setup.serve_asset) asset = setup.serve_asset(address);
    Ref<ICoreWebView2WebResourceResponse> response;
    if (asset) {
        // SHCreateMemStream copies the bytes, so `asset` may go out of scope while the runtime is
        // still reading the response.
        Ref<IStream> content = Ref<IStream>::adopt(
            ::SHCreateMemStream(asset->bytes.data(), static_cast<UINT>(asset->bytes.size())));
        // For a page this becomes a single header line such as "Content-Type: text/html".
        const std::wstring headers = widen("Content-Type: " + asset->mime_type);
        if (!content || FAILED(environment->CreateWebResourceResponse(
                            content.get(), 200, L"OK", headers.c_str(), response.put())))
            return;
    } else if (FAILED(environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"",
                                                             response.put()))) {
        return;
    }
    args->put_Response(response.get());
}

void WebView2Host::State::browser_failed() {
    if (gone) return;
    // The posted task may run after the host was destroyed, so it must not keep the state alive;
    // it locks the pointer and checks `gone` again when its turn comes.
    auto self = weak();
    // Torn down after the runtime's callback has returned.
    setup.post([self] {
        auto state = self.lock();
        if (!state || state->gone) return;
        if (state->restarted) return state->give_up("the WebView2 browser process ended again");
        state->restarted = true;
        // Fallbacks for the address to reopen, in order: what the view still reports, the last
        // address passed to load(), then setup.url. The view has to be asked before close()
        // releases it.
        std::string last = state->url;
        if (state->view) {
            LPWSTR source = nullptr;
            if (SUCCEEDED(state->view->get_Source(&source))) last = take_string(source);
        }
        state->close();
        // close() has just set the flag. Left set, it would make every completion of the new chain
        // return early and the page would never come back.
        state->gone = false;
        state->url = last.empty() ? state->setup.url : last;
        state->begin();
    });
}

// Can be called repeatedly, since each object is checked before use. The order matters: handlers
// are removed while the view still exists, and the controller is closed before its reference is
// dropped. `setup` and `url` survive, which the restart and give_up() rely on.
void WebView2Host::State::close() {
    gone = true;
    ready = false;
    waiting.clear();
    if (view) {
        for (const auto& [remove, token] : tokens) (view.get()->*remove)(token);
    }
    tokens.clear();
    view.reset();
    if (controller) controller->Close();
    controller.reset();
    environment.reset();
}

// Closes before it reports, so setup.failed finds the state already shut down. The check of `gone`
// keeps a failure that follows from reporting a second time.
void WebView2Host::State::give_up(const std::string& reason) {
    if (gone) return;
    close();
    if (setup.failed) setup.failed(reason);
}

std::unique_ptr<WebView2Host> WebView2Host::start(HWND parent, HostSetup setup) {
    auto state = std::make_shared<State>();
    state->parent = parent;
    // Copied before `setup` is moved away on the next line; the other order would read a
    // moved-from string.
    state->url = setup.url;
    state->setup = std::move(setup);
    std::unique_ptr<WebView2Host> host(new WebView2Host(state));
    state->begin();
    return host;
}

WebView2Host::WebView2Host(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The explicit close() is needed because a running callback may hold the state for a moment longer
// than the host does.
WebView2Host::~WebView2Host() {
    state_->close();
}

void WebView2Host::resize() {
    if (!state_->controller) return;
    RECT client{};
    ::GetClientRect(state_->parent, &client);
    state_->controller->put_Bounds(client);
}

// Before the page is ready only the address is stored, and script_added() navigates to it.
// Afterwards the stored copy still matters as a fallback for url() and the restart.
void WebView2Host::load(const std::string& url) {
    state_->url = url;
    if (state_->ready && state_->view) state_->view->Navigate(widen(url).c_str());
}

// Prefers the view's own address, since the page can navigate without load(). A view that has
// loaded nothing reports "about:blank"; the stored address is returned then, so callers see where
// the page is heading.
std::string WebView2Host::url() const {
    if (state_->view) {
        LPWSTR source = nullptr;
        if (SUCCEEDED(state_->view->get_Source(&source)) && source != nullptr) {
            std::string address = take_string(source);
            if (!address.empty() && address != "about:blank") return address;
        }
    }
    return state_->url;
}

// Nothing waits for the outcome, and a script sent before the page is ready is dropped, where
// call_async() would queue it.
void WebView2Host::evaluate(const std::string& script) {
    if (!state_->ready || !state_->view) return;
    auto done = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    state_->view->ExecuteScript(widen(script).c_str(), done.get());
}

// Runs `body` as the inside of an async function, so it may use await and must use return to give
// a value. The line breaks around it keep a closing // comment in the body from swallowing the
// brace. Once the page is gone, `done` gets an error at once.
void WebView2Host::call_async(const std::string& body, std::function<void(Result<Json>)> done) {
    if (state_->gone) return done(fail("the page is not available"));
    if (!state_->ready) {
        // Queued until script_added() replays it through this same method. The lambda is mutable
        // so that `done` can be moved on instead of copied.
        state_->waiting.push_back(
            [this, body, done = std::move(done)]() mutable { call_async(body, std::move(done)); });
        return;
    }
    // ExecuteScript does not wait for a promise; the protocol's evaluate does.
    const Json params{{"expression", "(async () => {\n" + body + "\n})()"},
                      {"awaitPromise", true},
                      {"returnByValue", true}};
    // Both the completion handler and the failure check after the call can answer. They share one
    // function and empty it on use, so `done` runs at most once.
    auto shared = std::make_shared<std::function<void(Result<Json>)>>(std::move(done));
    auto answered =
        handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>(
            [shared](HRESULT result, LPCWSTR text) {
                if (!*shared) return S_OK;
                auto finish = std::exchange(*shared, nullptr);
                if (FAILED(result) || text == nullptr)
                    return finish(fail("evaluation failed (" + hresult_text(result) + ")")), S_OK;
                // Parsing with exceptions turned off yields a discarded value for bad text, so no
                // exception can escape into the runtime's callback.
                Json answer = Json::parse(narrow(text), nullptr, false);
                if (answer.is_discarded() || !answer.is_object())
                    return finish(fail("evaluation gave no answer")), S_OK;
                if (answer.contains("exceptionDetails")) {
                    const Json& details = answer["exceptionDetails"];
                    // The exception's own description is preferred, as it carries the error's
                    // message; `text` is often no more than "Uncaught".
                    std::string message = details.value("text", "evaluation failed");
                    if (details.contains("exception") && details["exception"].is_object())
                        message = details["exception"].value("description", message);
                    return finish(fail(message)), S_OK;
                }
                // An answer such as {"result":{"type":"number","value":3}} gives 3. For undefined
                // the protocol sends no "value", which becomes null.
                const Json value = answer.contains("result") && answer["result"].is_object()
                                       ? answer["result"].value("value", Json(nullptr))
                                       : Json(nullptr);
                finish(value);
                return S_OK;
            });
    const HRESULT result = state_->view->CallDevToolsProtocolMethod(
        L"Runtime.evaluate", widen(params.dump()).c_str(), answered.get());
    if (FAILED(result) && *shared)
        std::exchange(*shared, nullptr)(fail("evaluation failed (" + hresult_text(result) + ")"));
}

// Fails at once when the page is not ready, rather than waiting as call_async() does.
void WebView2Host::snapshot(std::function<void(Result<std::vector<std::uint8_t>>)> done) {
    if (!state_->ready || !state_->view) return done(fail("the page is not available"));
    Ref<IStream> stream;
    // The stream grows as the image is written, and TRUE makes it free its memory with the last
    // reference.
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.put())))
        return done(fail("no memory for the snapshot"));
    auto shared =
        std::make_shared<std::function<void(Result<std::vector<std::uint8_t>>)>>(std::move(done));
    // Capturing `stream` keeps it alive until the runtime has finished writing to it, long after
    // snapshot() has returned.
    auto captured = handler<ICoreWebView2CapturePreviewCompletedHandler, HRESULT>(
        [shared, stream](HRESULT result) {
            if (!*shared) return S_OK;
            auto finish = std::exchange(*shared, nullptr);
            if (FAILED(result)) return finish(fail("the snapshot failed")), S_OK;
            STATSTG stat{};
            // STATFLAG_NONAME leaves out the stream's name, which would otherwise have to be freed
            // here.
            stream->Stat(&stat, STATFLAG_NONAME);
            std::vector<std::uint8_t> png(static_cast<std::size_t>(stat.cbSize.QuadPart));
            LARGE_INTEGER start{};
            // Writing left the position at the end of the image; without going back to the start
            // the read would return nothing.
            stream->Seek(start, STREAM_SEEK_SET, nullptr);
            ULONG read = 0;
            stream->Read(png.data(), static_cast<ULONG>(png.size()), &read);
            // Trims the buffer to what was really read, so no padding follows the image.
            png.resize(read);
            finish(std::move(png));
            return S_OK;
        });
    const HRESULT result = state_->view->CapturePreview(
        COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.get(), captured.get());
    if (FAILED(result) && *shared) std::exchange(*shared, nullptr)(fail("the snapshot failed"));
}

}  // namespace kestran::shell::win32
