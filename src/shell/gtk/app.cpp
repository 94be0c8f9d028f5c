// The application, its web context, windows, the asset scheme and the page channel.

#include <gdk/gdkx.h>

#include <cstring>

#include "shell/gtk/backend.h"
#include "shell/gtk/tray_sni.h"

namespace kestran::shell {

namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    auto path = url.find('/', scheme_end + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<Application::Impl*>(data);
    std::optional<Asset> asset;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string prefix = std::string(ASSET_ORIGIN) + "/";
    if (uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 &&
        app->context.assets) {
        const char* raw_path = webkit_uri_scheme_request_get_path(request);
        char* path = raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr;
        if (path != nullptr) asset = app->context.assets(path);
        g_free(path);
    }

    GInputStream* stream;
    gint64 length = 0;
    if (asset) {
        length = static_cast<gint64>(asset->bytes.size());
        auto* owned = new std::vector<std::uint8_t>(std::move(asset->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(),
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    } else {
        stream = g_memory_input_stream_new();
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    if (asset) {
        webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    } else {
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->app->handle_page_message(*window, value);
    // The answer follows with the events; this only settles the post itself.
    JSCValue* done = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, done);
    g_object_unref(done);
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (window->last_press != nullptr) gdk_event_free(window->last_press);
    window->last_press = gdk_event_copy(event);
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file dropped on the window would replace the launcher's page with the file.
    if (uri != nullptr && g_str_has_prefix(uri, "file:")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->app->window_destroyed(window);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<Application::Impl*>(data);
    WebWindow* main = app->find_window(MAIN_WINDOW_LABEL);
    // A driver can ask before the loop has opened the configured windows (a busy machine):
    // open "main" now; start() later skips windows that already exist.
    if (main == nullptr && app->windows.empty()) {
        for (const auto& spec : app->context.windows) {
            if (spec.create && spec.label == MAIN_WINDOW_LABEL && app->open_window(spec)) {
                main = app->find_window(MAIN_WINDOW_LABEL);
            }
        }
    }
    if (main == nullptr && !app->windows.empty()) main = app->windows.front().get();
    return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<Application::Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context.app.name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app->context.app.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

}  // namespace

void run_on_loop(std::function<void()> task) {
    // Always a queued source, also on the loop thread: invoking the context instead runs the task
    // at once on whichever thread can acquire it, off the loop thread and ahead of waiting tasks.
    // Sources of one priority run in the order they were added.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                    free_task);
}

// --- PageReply ---

PageReply::PageReply(Application::Impl& app, std::string label, std::string page, Json id)
    : app_(&app),
      alive_(app.alive),
      label_(std::move(label)),
      page_(std::move(page)),
      id_(std::move(id)) {}

void PageReply::send(Reply reply) {
    if (sent_.exchange(true)) return;
    run_on_loop([self = shared_from_this(), reply = std::move(reply)] {
        if (self->alive_.expired()) return;
        self->app_->events.answer(self->label_, page_reply_text(self->page_, self->id_, reply));
    });
}

// --- events ---

namespace {

// {"event":…,"payload":…} without copying the payload into a new object.
std::string event_item(std::string_view event, const Json& payload) {
    std::string item = "{\"event\":";
    item += json_to_string(Json(std::string(event)));
    item += ",\"payload\":";
    item += json_to_string(payload);
    item += '}';
    return item;
}

}  // namespace

void EventHub::emit(std::string_view event, const Json& payload) {
    queue(std::string(), event_item(event, payload));

    std::vector<std::function<void(const Json&)>> handlers;
    {
        std::lock_guard lock(native_mutex_);
        auto [first, last] = native_.equal_range(event);
        for (auto it = first; it != last; ++it) handlers.push_back(it->second);
    }
    for (auto& handler : handlers) handler(payload);
}

void EventHub::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    queue(std::string(label), event_item(event, payload));
}

void EventHub::queue(std::string label, std::string item) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.emplace_back(std::move(label), std::move(item));
    // One flush per frame carries everything queued meanwhile.
    if (timer_ == 0) timer_ = g_timeout_add(16, on_timer, this);
}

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

gboolean EventHub::on_timer(gpointer data) {
    auto* hub = static_cast<EventHub*>(data);
    {
        std::lock_guard lock(hub->mutex_);
        hub->timer_ = 0;
    }
    hub->flush();
    return G_SOURCE_REMOVE;
}

void EventHub::flush() {
    std::vector<std::pair<std::string, std::string>> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(queue_);
        if (timer_ != 0) {
            g_source_remove(timer_);
            timer_ = 0;
        }
    }
    if (items.empty()) return;
    for (auto& window : app_.windows) {
        const char* uri = webkit_web_view_get_uri(window->view);
        if (!app_.is_local_uri(uri)) continue;
        std::string batch = "[";
        for (const auto& [label, text] : items) {
            if (!label.empty() && label != window->spec.label) continue;
            if (batch.size() > 1) batch += ',';
            batch += text;
        }
        if (batch.size() == 1) continue;
        batch += ']';
        const std::string script =
            "window.__KESTRAN_INTERNALS__&&window.__KESTRAN_INTERNALS__.__deliver(" +
            json_to_string(Json(batch)) + ")";
        webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    if (timer_ != 0) {
        g_source_remove(timer_);
        timer_ = 0;
    }
}

// --- window operations for native code ---

void WindowOps::hide(std::string_view label) {
    run_on_loop([this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
        if (alive.expired()) return;
        if (WebWindow* window = app_.find_window(label))
            gtk_widget_hide(GTK_WIDGET(window->window));
    });
}

void WindowOps::show(std::string_view label) {
    run_on_loop([this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
        if (alive.expired()) return;
        WebWindow* window = app_.find_window(label);
        // Showing maps a hidden window; a minimized one stays minimized.
        if (window != nullptr && !gtk_widget_get_visible(GTK_WIDGET(window->window)))
            gtk_widget_show(GTK_WIDGET(window->window));
    });
}

void WindowOps::set_focus(std::string_view label) {
    run_on_loop([this, alive = std::weak_ptr<bool>(app_.alive), label = std::string(label)] {
        if (alive.expired()) return;
        WebWindow* window = app_.find_window(label);
        if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window->window))) return;
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window->window));
        if (gdk_window == nullptr) return;
        if (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) return;
        if (gtk_window_is_active(window->window)) return;
        guint32 time = GDK_CURRENT_TIME;
        if (GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
        gtk_window_present_with_time(window->window, time);
    });
}

// --- the application ---

Application::Impl::Impl() = default;

Application::Impl::~Impl() {
    alive.reset();
    started = false;
    events.close();
    tray.reset();
    while (!windows.empty()) {
        WebWindow* window = windows.back().get();
        gtk_widget_destroy(GTK_WIDGET(window->window));  // window_destroyed erases it
    }
    if (web_context != nullptr) g_object_unref(web_context);
}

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

std::vector<std::string> Application::Impl::local_origins() const {
    std::vector<std::string> origins{std::string(ASSET_ORIGIN)};
    if (!context.dev_url.empty()) origins.push_back(origin_of(context.dev_url));
    return origins;
}

bool Application::Impl::is_local_uri(const char* uri) const {
    if (uri == nullptr) return false;
    std::string_view text(uri);
    for (const auto& origin : local_origins()) {
        if (text.size() > origin.size() && text.starts_with(origin) && text[origin.size()] == '/')
            return true;
    }
    return false;
}

std::string Application::Impl::page_url(const std::string& url) const {
    if (url.find("://") != std::string::npos) return url;
    std::string base = context.dev_url.empty() ? std::string(ASSET_ORIGIN) + "/" : context.dev_url;
    if (!base.ends_with('/')) base += '/';
    std::string_view path(url);
    while (path.starts_with('/')) path.remove_prefix(1);
    return base + std::string(path);
}

Result<void> Application::Impl::open_window(const WindowSpec& spec) {
    if (find_window(spec.label) != nullptr)
        return fail("a window with the label `" + spec.label + "` already exists");

    auto owned = std::make_unique<WebWindow>();
    WebWindow* w = owned.get();
    w->app = this;
    w->spec = spec;
    w->key = make_channel_key();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bootstrap_script(w->key, local_origins(), spec.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-with-reply-received::kestran",
                     G_CALLBACK(on_script_message), w);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestran",
                                                                                nullptr)) {
        g_object_unref(content);
        return fail("cannot register the page channel");
    }

    WebKitSettings* settings = webkit_settings_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation",
                                              gboolean(options.automation), nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    w->view = WEBKIT_WEB_VIEW(view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, spec.title.c_str());
    gtk_window_set_default_size(w->window, static_cast<int>(spec.width),
                                static_cast<int>(spec.height));
    gtk_window_set_resizable(w->window, spec.resizable);
    gtk_window_set_decorated(w->window, spec.decorations);
    gtk_window_set_deletable(w->window, spec.closable);
    gtk_window_set_focus_on_map(w->window, spec.focus);
    gtk_window_set_keep_above(w->window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, spec.skip_taskbar);
    GdkGeometry geometry{};
    int hints = 0;
    if (spec.min_width > 0 || spec.min_height > 0) {
        geometry.min_width = static_cast<int>(spec.min_width);
        geometry.min_height = static_cast<int>(spec.min_height);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_width || spec.max_height) {
        geometry.max_width = static_cast<int>(spec.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(spec.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0)
        gtk_window_set_geometry_hints(w->window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    if (spec.center) {
        gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    } else if (spec.x && spec.y) {
        gtk_window_move(w->window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
    }
    if (context.window_icon && context.window_icon->width > 0 &&
        context.window_icon->rgba.size() ==
            std::size_t(context.window_icon->width) * context.window_icon->height * 4) {
        const Icon& icon = *context.window_icon;
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        gtk_window_set_icon(w->window, pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    if (spec.maximized) gtk_window_maximize(w->window);
    if (spec.fullscreen) gtk_window_fullscreen(w->window);

    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), w);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), w);

    windows.push_back(std::move(owned));
    webkit_web_view_load_uri(w->view, page_url(spec.url).c_str());
    gtk_widget_show(view);
    if (spec.visible) gtk_widget_show(window);
    return {};
}

void Application::Impl::window_destroyed(WebWindow* window) {
    if (window->last_press != nullptr) gdk_event_free(window->last_press);
    window->last_press = nullptr;
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() == window) {
            windows.erase(it);
            break;
        }
    }
    if (windows.empty() && started) request_exit(0);
}

void Application::Impl::request_exit(int code) {
    if (exit_requested.exchange(true)) return;
    exit_code = code;
    run_on_loop([this, alive = std::weak_ptr<bool>(alive)] {
        if (!alive.expired() && in_loop) gtk_main_quit();
    });
}

Result<void> Application::Impl::open_url(const std::string& url) {
    if (options.open_url) return options.open_url(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "cannot open " + url;
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

void Application::Impl::handle_page_message(WebWindow& window, JSCValue* value) {
    // Pages of other origins get no channel: their messages are dropped unanswered.
    if (!is_local_uri(webkit_web_view_get_uri(window.view)) || !jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    auto message = parse_page_message(text, window.key);
    if (!message) return;

    auto page_reply =
        std::make_shared<PageReply>(*this, window.spec.label, message->page, message->id);
    switch (message->kind) {
        case PageMessageKind::Invoke:
            route_invoke(window, std::move(*message), std::move(page_reply));
            break;
        case PageMessageKind::Alert:
            show_message_box(window, message->text, false,
                             [page_reply](bool) { page_reply->send(Json(nullptr)); });
            break;
        case PageMessageKind::Confirm:
            show_message_box(window, message->text, true,
                             [page_reply](bool ok) { page_reply->send(Json(ok)); });
            break;
        case PageMessageKind::Unreadable:
            page_reply->send(fail(message->text));
            break;
    }
}

void Application::Impl::route_invoke(WebWindow& window, PageMessage message,
                                     std::shared_ptr<PageReply> reply) {
    if (auto key = split_plugin_key(message.name)) {
        // Only pages of the local origins reach this point.
        if (!context.acl || !context.acl(message.name, window.spec.label, true)) {
            reply->send(fail(command_not_allowed_text(message.name)));
            return;
        }
        PluginCall call{
            message.name, std::string(key->group), std::string(key->op), Json::object(), &window,
            reply};
        if (auto* args = std::get_if<Json>(&message.payload); args && args->is_object())
            call.args = *args;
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
        if (handler == nullptr || !handler(*this, call))
            reply->send(fail(not_supported_text(message.name)));
        return;
    }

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
    invoke.responder = [reply](Reply answer) { reply->send(std::move(answer)); };
    if (!dispatch(std::move(invoke))) reply->send(fail(command_not_found_text(name)));
}

// --- public classes ---

struct Builder::State {
    std::vector<PluginSpec> plugins;
    SetupStep setup;
    AppState* state = nullptr;
    Runtime* runtime = nullptr;
    CommandDispatcher dispatch;
    Options options;
};

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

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

Result<std::unique_ptr<Application>> Builder::build(Context context) {
    if (state_->runtime == nullptr) return fail("the shell needs a runtime");
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

    auto impl = std::make_unique<Application::Impl>();
    impl->context = std::move(context);
    impl->options = std::move(state_->options);
    impl->plugins = std::move(state_->plugins);
    impl->setup = std::move(state_->setup);
    impl->state = state_->state;
    impl->runtime = state_->runtime;
    impl->dispatch = std::move(state_->dispatch);
    impl->handle.emplace(AppHandle{impl->events, impl->window_ops, *impl->runtime});

    const std::string& id = impl->context.app.identifier.empty() ? std::string("kestran-shell")
                                                                 : impl->context.app.identifier;
    std::filesystem::path data = impl->options.data_dir;
    if (data.empty()) data = std::filesystem::path(g_get_user_data_dir()) / id / "webview";
    std::filesystem::path cache = impl->options.cache_dir;
    if (cache.empty()) cache = std::filesystem::path(g_get_user_cache_dir()) / id / "webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    impl->web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(impl->web_context, ASSET_SCHEME.data(),
                                           on_scheme_request, impl.get(), nullptr);
    if (impl->options.automation) {
        webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
        g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started),
                         impl.get());
    }
    auto app = std::make_unique<Application>(std::move(impl));
    return app;
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->owner = this;
}

Application::~Application() = default;

Result<void> Application::start() {
    if (impl_->started) return {};
    impl_->started = true;
    for (const auto& spec : impl_->context.windows) {
        if (!spec.create || impl_->find_window(spec.label) != nullptr) continue;
        KESTRAN_TRY_VOID(impl_->open_window(spec));
    }
    if (impl_->setup) KESTRAN_TRY_VOID(impl_->setup(*this));
    return {};
}

Result<int> Application::run() {
    // The windows open, and the setup step runs, once the loop is running.
    struct Starting {
        Application* app;
        std::optional<std::string> error;
    } starting{this, std::nullopt};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Starting*>(data);
            auto started = s->app->start();
            if (!started) {
                s->error = started.error();
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        &starting);
    impl_->in_loop = true;
    gtk_main();
    impl_->in_loop = false;
    if (starting.error) return fail(*starting.error);
    return impl_->exit_code.load();
}

void Application::exit(int code) {
    impl_->request_exit(code);
}

std::optional<int> Application::exit_code() const {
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

void Application::listen(std::string name, std::function<void(const Json&)> handler) {
    impl_->events.add_native(std::move(name), std::move(handler));
}

namespace {

struct EvalRequest {
    std::function<void(Result<Json>)> done;
    std::weak_ptr<bool> alive;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (request->alive.expired()) {
        g_clear_error(&error);
        if (value) g_object_unref(value);
        return;
    }
    if (value == nullptr) {
        std::string text = error ? error->message : "evaluation failed";
        g_clear_error(&error);
        request->done(fail(text));
        return;
    }
    Json out = nullptr;
    if (!jsc_value_is_undefined(value)) {
        char* json = jsc_value_to_json(value, 0);
        if (json != nullptr) out = Json::parse(json, nullptr, false);
        g_free(json);
    }
    g_object_unref(value);
    request->done(std::move(out));
}

struct SnapshotRequest {
    std::function<void(Result<std::vector<std::uint8_t>>)> done;
    std::weak_ptr<bool> alive;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (request->alive.expired()) {
        g_clear_error(&error);
        if (surface) cairo_surface_destroy(surface);
        return;
    }
    if (surface == nullptr) {
        std::string text = error ? error->message : "snapshot failed";
        g_clear_error(&error);
        request->done(fail(text));
        return;
    }
    std::vector<std::uint8_t> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* bytes, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), bytes, bytes + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    request->done(std::move(png));
}

}  // namespace

void Application::evaluate(std::string_view label, std::string script,
                           std::function<void(Result<Json>)> done) {
    WebWindow* window = impl_->find_window(label);
    if (window == nullptr) {
        done(fail("no window `" + std::string(label) + "`"));
        return;
    }
    auto* request = new EvalRequest{std::move(done), impl_->alive};
    webkit_web_view_call_async_javascript_function(
        window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        nullptr, on_evaluated, request);
}

void Application::snapshot(std::string_view label,
                           std::function<void(Result<std::vector<std::uint8_t>>)> done) {
    WebWindow* window = impl_->find_window(label);
    if (window == nullptr) {
        done(fail("no window `" + std::string(label) + "`"));
        return;
    }
    auto* request = new SnapshotRequest{std::move(done), impl_->alive};
    webkit_web_view_get_snapshot(window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, request);
}

Result<void> Application::add_tray(TraySpec spec) {
    KESTRAN_TRY_VOID(impl_->tray ? Result<void>(fail("the tray icon exists already"))
                                 : Result<void>());
    auto tray = Tray::create(std::move(spec));
    if (!tray) return fail(tray.error());
    impl_->tray = std::move(*tray);
    return {};
}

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
    config["args"] = args;
    return {"autostart", config};
}

}  // namespace kestran::shell
