// The application: windows as records, the page channel, the event hub and the routing of
// calls, on top of the platform's backend.

#include <chrono>

#include "shell/core.h"

namespace kestran::shell {

namespace {

std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    auto path = url.find('/', scheme_end + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

// The delay between the first queued event and the flush that delivers it, about one frame at 60
// Hz.
constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

void run_on_loop(EventLoop& loop, std::function<void()> task) {
    // Always queued: running at once on the loop thread would overtake tasks waiting there.
    loop.post(std::move(task));
}

// --- PageReply ---

PageReply::PageReply(Application::Impl& app, std::string label, std::string page, Json id)
    : app_(&app),
      loop_(app.loop),
      alive_(app.alive),
      label_(std::move(label)),
      page_(std::move(page)),
      id_(std::move(id)) {}

void PageReply::send(Reply reply) {
    // The first answer wins, whichever thread it comes from; later ones are dropped.
    if (sent_.exchange(true)) return;
    // The task holds the reply by shared pointer, so it lives until the loop gets to it. The
    // application is held only by a plain pointer, so alive_ has to be tested before app_ is used.
    run_on_loop(*loop_, [self = shared_from_this(), reply = std::move(reply)] {
        if (self->alive_.expired()) return;
        self->app_->events.answer(self->label_, page_reply_text(self->page_, self->id_, reply));
    });
}

// --- events ---

namespace {

// {"event":…,"payload":…} without copying the payload into a new object.
std::string event_item(std::string_view event, const Json& payload) {
    // The name goes through the JSON writer so that quotes in it are escaped. "tick" with payload
    // 3 gives {"event":"tick","payload":3}.
    std::string item = "{\"event\":";
    item += json_to_string(Json(std::string(event)));
    item += ",\"payload\":";
    item += json_to_string(payload);
    item += '}';
    return item;
}

}  // namespace

// Until this has run there is no loop to set a timer on, and queue() drops what it is given.
void EventHub::attach(std::shared_ptr<EventLoop> loop, std::weak_ptr<bool> alive) {
    loop_ = std::move(loop);
    alive_ = std::move(alive);
}

void EventHub::emit(std::string_view event, const Json& payload) {
    // An empty label addresses every window.
    queue(std::string(), event_item(event, payload));

    // The handlers are copied under the lock and called after it is released, so a handler may
    // itself add another or emit again. They run on the emitting thread, before emit() returns,
    // while pages get the event later from the loop.
    std::vector<std::function<void(const Json&)>> handlers;
    {
        std::lock_guard lock(native_mutex_);
        auto [first, last] = native_.equal_range(event);
        for (auto it = first; it != last; ++it) handlers.push_back(it->second);
    }
    for (auto& handler : handlers) handler(payload);
}

// Reaches the pages of one window only; native handlers are not called.
void EventHub::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    queue(std::string(label), event_item(event, payload));
}

void EventHub::queue(std::string label, std::string item) {
    std::lock_guard lock(mutex_);
    if (closed_ || !loop_) return;
    queue_.emplace_back(std::move(label), std::move(item));
    // One flush per frame carries everything queued meanwhile.
    if (timer_armed_) return;
    timer_armed_ = true;
    // The timer remembers the frame it was set for. Set at frame 4, it finds 5 if an answer()
    // flushed first, and leaves alone the items queued since, which have a timer of their own. The
    // alive test must come before anything that touches this.
    loop_->post_after(kFrame, [this, alive = alive_, frame = frame_] {
        if (alive.expired()) return;
        {
            std::lock_guard lock(mutex_);
            if (frame != frame_) return;  // a flush came first and took this frame's items
        }
        // Called after the lock is released, since flush() takes mutex_ itself.
        flush();
    });
}

// Sends at once instead of waiting for the frame. Events queued earlier go out in the same batch
// ahead of the answer, so the page sees them in order. It must run on the loop thread because
// flush() walks the windows; PageReply::send() gets there by posting.
void EventHub::answer(const std::string& label, std::string item) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.emplace_back(label, std::move(item));
    }
    flush();
}

void EventHub::add_native(std::string name, std::function<void(const Json&)> handler) {
    std::lock_guard lock(native_mutex_);
    native_.emplace(std::move(name), std::move(handler));
}

void EventHub::flush() {
    std::vector<std::pair<std::string, std::string>> items;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole queue in one step, so other threads can go on queueing while the scripts
        // are sent.
        items.swap(queue_);
        if (timer_armed_) {
            timer_armed_ = false;
            // Makes the timer still pending stale; the next queued event sets a new one.
            ++frame_;
        }
    }
    if (items.empty()) return;
    for (auto& window : app_.windows) {
        // Checked at each delivery, because a window can navigate elsewhere. Items skipped here
        // are not kept for later.
        if (!app_.is_local_url(window->native->view().url())) continue;
        std::string batch = "[";
        // With items A for every window and B for "main", the window "main" gets [A,B] and any
        // other gets [A].
        for (const auto& [label, text] : items) {
            if (!label.empty() && label != window->spec.label) continue;
            if (batch.size() > 1) batch += ',';
            batch += text;
        }
        // Only the opening bracket is there: nothing was meant for this window.
        if (batch.size() == 1) continue;
        batch += ']';
        // The batch is encoded a second time, as a JSON string, so it stands in the script as one
        // string literal. The test in front makes the script do nothing on a page that lacks the
        // bootstrap object.
        window->native->view().evaluate(
            "window.__KESTRAN_INTERNALS__&&window.__KESTRAN_INTERNALS__.__deliver(" +
            json_to_string(Json(batch)) + ")");
    }
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    // From here on queue() and answer() drop their items, and the new frame number turns a timer
    // still pending into a no-op.
    closed_ = true;
    queue_.clear();
    timer_armed_ = false;
    ++frame_;
}

// --- window operations for native code ---

void WindowOps::hide(std::string_view label) {
    // The label is copied because the caller's view may be gone when the task runs. The window is
    // looked up only then, so one closed in the meantime is skipped, and the caller need not be on
    // the loop thread. The other operations below work the same way.
    run_on_loop(*app_.loop,
                [this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
                    // The application may have been destroyed while the task waited, and app_ with
                    // it.
                    if (alive.expired()) return;
                    if (WebWindow* window = app_.find_window(label)) window->native->hide();
                });
}

void WindowOps::show(std::string_view label) {
    run_on_loop(*app_.loop,
                [this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
                    if (alive.expired()) return;
                    if (WebWindow* window = app_.find_window(label)) window->native->show();
                });
}

void WindowOps::set_focus(std::string_view label) {
    run_on_loop(*app_.loop,
                [this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
                    if (alive.expired()) return;
                    if (WebWindow* window = app_.find_window(label)) window->native->set_focus();
                });
}

void WindowOps::restore(std::string_view label) {
    run_on_loop(*app_.loop,
                [this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
                    if (alive.expired()) return;
                    if (WebWindow* window = app_.find_window(label)) window->native->restore();
                });
}

// --- the application ---

Application::Impl::Impl() = default;

Application::Impl::~Impl() {
    // First, so that tasks still queued find their weak pointer expired and do nothing.
    alive.reset();
    // Keeps window_destroyed() from asking for an exit during teardown.
    started = false;
    events.close();
    // The tray and the windows were made by the backend, so they go before it does.
    tray.reset();
    // Destroying a native window reports nothing back, so the records go in one step.
    while (!windows.empty()) windows.pop_back();
    backend.reset();
}

// The pointer is good only until the record is erased, so look it up again in each task instead of
// keeping it.
WebWindow* Application::Impl::find_window(std::string_view label) {
    for (auto& window : windows) {
        if (window->spec.label == label) return window.get();
    }
    return nullptr;
}

const PluginSpec* Application::Impl::plugin(std::string_view name) const {
    for (const auto& spec : plugins) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// The backend's asset origin, and the development server's when dev_url is set. The same list goes
// into each window's startup script and decides in is_local_url() which pages may use the channel.
std::vector<std::string> Application::Impl::local_origins() const {
    std::vector<std::string> origins{asset_origin};
    if (!context.dev_url.empty()) origins.push_back(origin_of(context.dev_url));
    return origins;
}

bool Application::Impl::is_local_url(std::string_view text) const {
    for (const auto& origin : local_origins()) {
        if (text.size() > origin.size() && text.starts_with(origin) && text[origin.size()] == '/')
            return true;
    }
    return false;
}

std::string Application::Impl::page_url(const std::string& url) const {
    if (url.find("://") != std::string::npos) return url;
    std::string base = context.dev_url.empty() ? asset_origin + "/" : context.dev_url;
    if (!base.ends_with('/')) base += '/';
    std::string_view path(url);
    while (path.starts_with('/')) path.remove_prefix(1);
    return base + std::string(path);
}

Result<void> Application::Impl::open_window(const WindowSpec& spec) {
    // Labels must be unique, since lookups, events and replies find their window by label.
    if (find_window(spec.label) != nullptr)
        return fail("a window with the label `" + spec.label + "` already exists");

    auto owned = std::make_unique<WebWindow>();
    // The record sits on the heap, so w stays valid when the vector grows or the unique_ptr moves;
    // the callbacks below rely on that.
    WebWindow* w = owned.get();
    w->spec = spec;
    // Each window has its own key. The startup script receives it, and handle_page_message()
    // parses incoming messages against it.
    w->key = make_channel_key();

    WindowSetup setup;
    setup.spec = spec;
    setup.url = page_url(spec.url);
    setup.startup_script =
        bootstrap_script(w->key, local_origins(), spec.label, backend->post_message_function());
    // The icon is passed on only if its buffer has exactly four bytes per pixel: 32 by 32 needs
    // 4096. Otherwise the window opens without one.
    if (context.window_icon && context.window_icon->width > 0 &&
        context.window_icon->rgba.size() ==
            std::size_t(context.window_icon->width) * context.window_icon->height * 4)
        setup.icon = &*context.window_icon;

    WindowEvents events;
    events.message = [this, w](std::string text, MessageSource source) {
        handle_page_message(*w, std::move(text), source);
    };
    events.destroyed = [this, w] { window_destroyed(w); };
    // The record is in place before the page can post its first message.
    windows.push_back(std::move(owned));
    auto native = backend->create_window(setup, std::move(events));
    if (!native) {
        // Takes the record out again, which frees the label for another try.
        windows.pop_back();
        return fail(native.error());
    }
    w->native = std::move(*native);
    return {};
}

// Called by the backend once the native window is gone. The pointer is only compared here, and it
// dangles after the erase.
void Application::Impl::window_destroyed(WebWindow* window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() == window) {
            windows.erase(it);
            break;
        }
    }
    // Closing the last window ends the application with code 0, but not before start() or during
    // teardown.
    if (windows.empty() && started) request_exit(0);
}

void Application::Impl::request_exit(int code) {
    // The first request decides the code: after exit(3), the closing of the last window asks for 0
    // and changes nothing.
    if (exit_requested.exchange(true)) return;
    exit_code = code;
    // Quitting is posted, so a request may come from any thread and tasks queued earlier still
    // run. The loop is told to quit only while run() is driving it.
    run_on_loop(*loop, [this, alive = std::weak_ptr<bool>(alive)] {
        if (!alive.expired() && in_loop) loop->quit();
    });
}

Result<void> Application::Impl::open_url(const std::string& url) {
    // A function given in the options replaces the backend's way of opening URLs.
    if (options.open_url) return options.open_url(url);
    return backend->open_url(url);
}

void Application::Impl::message_box(WebWindow& window, const std::string& text, bool with_cancel,
                                    std::function<void(bool)> done) {
    backend->message_box(*window.native, context.app.name, text, with_cancel, std::move(done));
}

void Application::Impl::handle_page_message(WebWindow& window, std::string text,
                                            const MessageSource& source) {
    // Pages of other origins get no channel: their messages are dropped unanswered, and so are
    // those a backend knows to come from a sub-frame (see README: not every backend can tell).
    if (!source.main_frame || !is_local_url(source.url)) return;
    auto message = parse_page_message(text, window.key);
    // Without a parsed message there is no id to answer, so it is dropped. An Unreadable message
    // does have one and gets an error below.
    if (!message) return;

    // Takes the page and id before the message is moved away. Callbacks share ownership of the
    // reply, so it can outlive this call and be sent when a box is closed or a command finishes.
    auto page_reply =
        std::make_shared<PageReply>(*this, window.spec.label, message->page, message->id);
    switch (message->kind) {
        case PageMessageKind::Invoke:
            route_invoke(window, std::move(*message), std::move(page_reply));
            break;
        case PageMessageKind::Alert:
            // An alert answers null once it is dismissed; a confirm answers with the button
            // chosen.
            message_box(window, message->text, false,
                        [page_reply](bool) { page_reply->send(Json(nullptr)); });
            break;
        case PageMessageKind::Confirm:
            message_box(window, message->text, true,
                        [page_reply](bool ok) { page_reply->send(Json(ok)); });
            break;
        case PageMessageKind::Unreadable:
            page_reply->send(fail(message->text));
            break;
    }
}

void Application::Impl::route_invoke(WebWindow& window, PageMessage message,
                                     std::shared_ptr<PageReply> reply) {
    // A name that splits into group and operation goes to a built-in handler, and any other name
    // goes to the program's own dispatcher.
    if (auto key = split_plugin_key(message.name)) {
        // Only pages of the local origins reach this point.
        if (!context.acl || !context.acl(message.name, window.spec.label, true)) {
            reply->send(fail(command_not_allowed_text(message.name)));
            return;
        }
        PluginCall call{
            message.name, std::string(key->group), std::string(key->op), Json::object(), &window,
            reply};
        // Anything but a JSON object leaves args as the empty object set above, so handlers can
        // count on an object.
        if (auto* args = std::get_if<Json>(&message.payload); args && args->is_object())
            call.args = *args;
        // The first four groups are there in every application. The rest also need their plugin
        // registered with the Builder; without it the handler stays null and the call is answered
        // as not supported.
        PluginHandler handler = nullptr;
        if (call.group == "window")
            handler = handle_window_plugin;
        else if (call.group == "event")
            handler = handle_event_plugin;
        else if (call.group == "app")
            handler = handle_app_plugin;
        else if (call.group == "resources")
            handler = handle_resources_plugin;
        else if (call.group == "dialog" && plugin("dialog"))
            handler = handle_dialog_plugin;
        else if (call.group == "shell" && plugin("shell"))
            handler = handle_shell_plugin;
        else if (call.group == "autostart" && plugin("autostart"))
            handler = handle_autostart_plugin;
        else if (call.group == "updater" && plugin("updater"))
            handler = handle_updater_plugin;
        // A handler returns false for an operation it does not take on, and the error is sent
        // here. After true, answering through call.reply is the handler's job, and it may do so
        // later.
        if (handler == nullptr || !handler(*this, call))
            reply->send(fail(not_supported_text(message.name)));
        return;
    }

    // Copied because message.name is moved into the invoke below, while the error text still needs
    // it after dispatch.
    const std::string name = message.name;
    if (!dispatch) {
        reply->send(fail(command_not_found_text(name)));
        return;
    }
    Invoke invoke;
    invoke.name = std::move(message.name);
    invoke.payload = std::move(message.payload);
    invoke.app = &*handle;
    invoke.state = state;
    // May be called after this function has returned and from any thread, as send() posts to the
    // loop.
    invoke.responder = [reply](Reply answer) { reply->send(std::move(answer)); };
    if (!dispatch(std::move(invoke))) reply->send(fail(command_not_found_text(name)));
}

// --- public classes ---

struct Builder::State {
    std::vector<PluginSpec> plugins;
    SetupStep setup;
    // Held by address only, like runtime: the caller owns both and must keep them alive as long as
    // the application.
    AppState* state = nullptr;
    Runtime* runtime = nullptr;
    CommandDispatcher dispatch;
    Options options;
};

Builder::Builder() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, because destroying a unique_ptr needs the full type.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Registering a name again replaces the earlier spec in its place, so names stay unique and the
// latest settings count.
Builder& Builder::plugin(PluginSpec spec) {
    for (auto& existing : state_->plugins) {
        if (existing.name == spec.name) {
            existing = std::move(spec);
            return *this;
        }
    }
    state_->plugins.push_back(std::move(spec));
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    state_->setup = std::move(step);
    return *this;
}

Builder& Builder::manage(AppState& state) {
    state_->state = &state;
    return *this;
}

Builder& Builder::dispatcher(CommandDispatcher dispatch) {
    state_->dispatch = std::move(dispatch);
    return *this;
}

Builder& Builder::runtime(Runtime& runtime) {
    state_->runtime = &runtime;
    return *this;
}

Builder& Builder::options(Options options) {
    state_->options = std::move(options);
    return *this;
}

// Turns the collected settings into an application with its backend; no windows are opened here.
// Options, plugins, setup step and dispatcher are moved out, so a builder serves for one build.
Result<std::unique_ptr<Application>> Builder::build(Context context) {
    if (state_->runtime == nullptr) return fail("the shell needs a runtime");

    auto impl = std::make_unique<Application::Impl>();
    impl->context = std::move(context);
    impl->options = std::move(state_->options);
    impl->plugins = std::move(state_->plugins);
    impl->setup = std::move(state_->setup);
    impl->state = state_->state;
    impl->runtime = state_->runtime;
    impl->dispatch = std::move(state_->dispatch);
    // The handle refers to members of the Impl. That holds because the Impl stays at one heap
    // address while its unique_ptr is passed on to the Application.
    impl->handle.emplace(AppHandle{impl->events, impl->window_ops, *impl->runtime});

    Application::Impl* app = impl.get();
    BackendConfig config;
    config.app_name = app->context.app.name;
    config.app_version = app->context.app.version;
    config.identifier = app->context.app.identifier.empty() ? std::string("kestran-shell")
                                                            : app->context.app.identifier;
    config.data_dir = app->options.data_dir;
    config.cache_dir = app->options.cache_dir;
    config.automation = app->options.automation;
    // Reads asset_origin when called, not now: it is filled in only after the backend exists.
    config.serve_asset = [app](std::string_view url) {
        return serve_asset(app->context.assets, app->asset_origin, url);
    };
    config.automation_window = [app]() -> NativeWindow* {
        WebWindow* main = app->find_window(MAIN_WINDOW_LABEL);
        // A driver can ask before the loop has opened the configured windows (a busy machine):
        // open "main" now; start() later skips windows that already exist.
        if (main == nullptr && app->windows.empty()) {
            for (const auto& spec : app->context.windows) {
                // If opening fails, main stays null and the driver gets no window from this call.
                if (spec.create && spec.label == MAIN_WINDOW_LABEL && app->open_window(spec)) {
                    main = app->find_window(MAIN_WINDOW_LABEL);
                }
            }
        }
        // With no "main" window, the driver gets the oldest one still open.
        if (main == nullptr && !app->windows.empty()) main = app->windows.front().get();
        return main ? main->native.get() : nullptr;
    };
    auto backend = create_backend(std::move(config));
    if (!backend) return fail(backend.error());
    impl->backend = std::move(*backend);
    impl->asset_origin = impl->backend->asset_origin();
    impl->loop = impl->backend->loop();
    // Only now can events be queued, since the loop comes from the backend.
    impl->events.attach(impl->loop, impl->alive);
    auto built = std::make_unique<Application>(std::move(impl));
    return built;
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->owner = this;
}

Application::~Application() = default;

Result<void> Application::start() {
    // A second call does nothing and reports success, even if the first one failed halfway.
    if (impl_->started) return {};
    impl_->started = true;
    for (const auto& spec : impl_->context.windows) {
        // A window with create unset is left for a later open_window(); one opened early for
        // automation is not opened twice.
        if (!spec.create || impl_->find_window(spec.label) != nullptr) continue;
        KESTRAN_TRY_VOID(impl_->open_window(spec));
    }
    // Runs after the windows are open, so the step can look them up and use them.
    if (impl_->setup) KESTRAN_TRY_VOID(impl_->setup(*this));
    return {};
}

Result<int> Application::run() {
    // The windows open, and the setup step runs, once the loop is running.
    std::optional<std::string> error;
    // The task writes to error in this frame, which run() reads once the loop has stopped.
    impl_->loop->post([this, alive = std::weak_ptr<bool>(impl_->alive), &error] {
        if (alive.expired()) return;
        auto started = start();
        if (!started) {
            error = started.error();
            impl_->loop->quit();
        }
    });
    // Set before the loop starts, because request_exit() quits the loop only while this is true.
    impl_->in_loop = true;
    impl_->loop->run();
    impl_->in_loop = false;
    // A failed start is reported in place of an exit code.
    if (error) return fail(*error);
    return impl_->exit_code.load();
}

void Application::exit(int code) {
    impl_->request_exit(code);
}

std::optional<int> Application::exit_code() const {
    // Keeps "no exit requested" apart from an exit with code 0.
    if (!impl_->exit_requested) return std::nullopt;
    return impl_->exit_code.load();
}

std::optional<std::filesystem::path> Application::restart_program() const {
    return impl_->restart_program;
}

Result<void> Application::open_window(const WindowSpec& spec) {
    return impl_->open_window(spec);
}

bool Application::has_window(std::string_view label) const {
    return impl_->find_window(label) != nullptr;
}

EventSink& Application::events() {
    return impl_->events;
}
WindowControl& Application::windows() {
    return impl_->window_ops;
}
AppHandle& Application::handle() {
    return *impl_->handle;
}
const AppInfo& Application::info() const {
    return impl_->context.app;
}
const std::optional<Icon>& Application::window_icon() const {
    return impl_->context.window_icon;
}

// The handler runs on whichever thread emits the event, so it must not count on being on the loop
// thread.
void Application::listen(std::string name, std::function<void(const Json&)> handler) {
    impl_->events.add_native(std::move(name), std::move(handler));
}

void Application::evaluate(std::string_view label, std::string script,
                           std::function<void(Result<Json>)> done) {
    WebWindow* window = impl_->find_window(label);
    if (window == nullptr) {
        // Here done runs before evaluate() returns; otherwise it runs when the view reports the
        // result.
        done(fail("no window `" + std::string(label) + "`"));
        return;
    }
    // If the application is gone by the time the script finishes, done is not called at all.
    // snapshot() follows the same rule.
    window->native->view().call_async(script, [alive = std::weak_ptr<bool>(impl_->alive),
                                               done = std::move(done)](Result<Json> value) mutable {
        if (!alive.expired()) done(std::move(value));
    });
}

void Application::snapshot(std::string_view label,
                           std::function<void(Result<std::vector<std::uint8_t>>)> done) {
    WebWindow* window = impl_->find_window(label);
    if (window == nullptr) {
        done(fail("no window `" + std::string(label) + "`"));
        return;
    }
    window->native->view().snapshot(
        [alive = std::weak_ptr<bool>(impl_->alive),
         done = std::move(done)](Result<std::vector<std::uint8_t>> png) mutable {
            if (!alive.expired()) done(std::move(png));
        });
}

Result<void> Application::add_tray(TraySpec spec) {
    // There is one tray icon at most; a second request fails and leaves the first in place.
    KESTRAN_TRY_VOID(impl_->tray ? Result<void>(fail("the tray icon exists already"))
                                 : Result<void>());
    auto tray = impl_->backend->create_tray(std::move(spec));
    if (!tray) return fail(tray.error());
    impl_->tray = std::move(*tray);
    return {};
}

// These specs carry the names that route_invoke() asks plugin() for; a different spelling here
// would leave the group's calls unsupported.
PluginSpec dialog_plugin() {
    return {"dialog", Json::object()};
}
PluginSpec shell_plugin() {
    return {"shell", Json::object()};
}
PluginSpec updater_plugin(Json settings) {
    return {"updater", std::move(settings)};
}
PluginSpec autostart_plugin(std::vector<std::string> args) {
    Json config = Json::object();
    // The arguments become a JSON array under "args" in the plugin's settings.
    config["args"] = args;
    return {"autostart", config};
}

}  // namespace kestran::shell
