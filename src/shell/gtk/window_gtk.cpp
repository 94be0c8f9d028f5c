// A GTK window holding one WebKit view, and that view.

#include <gdk/gdkx.h>

#include "shell/gtk/gtk_backend.h"

namespace kestran::shell::gtk {

namespace {

// Builds a top-level GTK window around one WebKit view and carries calls, page messages and window
// state between them and the core. The create step connects signals to static handlers whose data
// pointer is the window object, so the destructor takes off those that could still fire.
// Asynchronous view calls put the caller's callback in a heap request that the completion handler
// then owns. Sizes and positions go out as GTK's logical units multiplied by a scale factor. The
// policy handler here cancels navigations to file: addresses and leaves other decisions to WebKit.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the decision to WebKit's default handling, so new-window and response decisions
    // pass through untouched.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    // A response decision is an object of another class, so this cast depends on the type check
    // above.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file dropped on the window would replace the launcher's page with the file.
    if (uri != nullptr && g_str_has_prefix(uri, "file:")) {
        // Ignoring the decision cancels the navigation; TRUE then tells WebKit that the decision
        // has been made.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Gives the default seat's pointer, or null when there is no seat, which both callers check. The
// device belongs to GDK and must not be unreferenced.
GdkDevice* pointer_device() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Carries the callback through WebKit's untyped data pointer. call_async allocates it and
// on_evaluated takes it over, so it is freed whether the script succeeds or fails.
struct EvalRequest {
    std::function<void(Result<Json>)> done;
};

// Turns a finished script into one call of done: a WebKit error becomes a failure, undefined
// becomes JSON null, and other values travel as JSON text.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership first lets the early return below free the request too.
    std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        // The message is copied before g_clear_error frees the error that holds it.
        std::string text = error ? error->message : "evaluation failed";
        g_clear_error(&error);
        request->done(fail(text));
        return;
    }
    Json out = nullptr;
    if (!jsc_value_is_undefined(value)) {
        char* json = jsc_value_to_json(value, 0);
        // With exceptions off, malformed text gives a discarded value instead of throwing through
        // WebKit's C code. A value that has no JSON form gives a null pointer, and out stays null.
        if (json != nullptr) out = Json::parse(json, nullptr, false);
        g_free(json);
    }
    g_object_unref(value);
    request->done(std::move(out));
}

// Follows the same ownership path as EvalRequest: snapshot allocates it and on_snapshot frees it.
struct SnapshotRequest {
    std::function<void(Result<std::vector<std::uint8_t>>)> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (surface == nullptr) {
        std::string text = error ? error->message : "snapshot failed";
        g_clear_error(&error);
        request->done(fail(text));
        return;
    }
    std::vector<std::uint8_t> png;
    // Cairo delivers the encoded image in pieces, which are appended to png. The lambda captures
    // nothing, because only then does it convert to cairo's C function pointer; the vector reaches
    // it through closure.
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

// --- the web view ---

void GtkWebView::load(const std::string& url) {
    webkit_web_view_load_uri(view_, url.c_str());
}

// WebKit may have no address yet and return null, from which a std::string must not be built, so
// that case becomes an empty string.
std::string GtkWebView::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

// Runs the script without a completion callback, so neither its result nor its error is reported.
// Use call_async when the outcome matters.
void GtkWebView::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// WebKit runs body as the body of an async function: it may use await, and it has to return its
// value explicitly. A returned promise is settled before on_evaluated runs.
void GtkWebView::call_async(const std::string& body, std::function<void(Result<Json>)> done) {
    auto* request = new EvalRequest{std::move(done)};
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        on_evaluated, request);
}

// Captures the part of the page visible in the view, not its full scroll height, and delivers it
// as PNG bytes through on_snapshot.
void GtkWebView::snapshot(std::function<void(Result<std::vector<std::uint8_t>>)> done) {
    auto* request = new SnapshotRequest{std::move(done)};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, request);
}

// --- the window ---

GtkNativeWindow::GtkNativeWindow(GtkWindow* window, WebKitWebView* view, WindowEvents events)
    : window_(window), view_(view), events_(std::move(events)) {}

// The order matters: the script and the message channel enter the content manager before the view
// exists, the signals are connected before the page loads, and the window is shown last. The one
// failure comes before any widget exists, so releasing the content manager is all the cleanup it
// needs.
Result<std::unique_ptr<GtkNativeWindow>> GtkNativeWindow::create(WebKitWebContext* context,
                                                                 bool automation,
                                                                 const WindowSetup& setup,
                                                                 WindowEvents events) {
    const WindowSpec& spec = setup.spec;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injection at document start puts the startup script ahead of the page's own scripts;
    // embedded frames do not get it.
    WebKitUserScript* user_script =
        webkit_user_script_new(setup.startup_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestran",
                                                                                nullptr)) {
        g_object_unref(content);
        return fail("cannot register the page channel");
    }

    WebKitSettings* settings = webkit_settings_new();
    // The context, the content manager and the automation flag can be set only during
    // construction, hence the property list, which must end with a null.
    GtkWidget* view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", gboolean(automation), nullptr));
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::unique_ptr<GtkNativeWindow> self(
        new GtkNativeWindow(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), std::move(events)));
    // Kept so that the handler can be taken off when the window goes first.
    self->content_ = content;
    // The part after the two colons is the signal detail and must equal the name registered above,
    // or the handler would not run.
    g_signal_connect(content, "script-message-with-reply-received::kestran",
                     G_CALLBACK(on_script_message), self.get());

    GtkWindow* w = self->window_;
    gtk_window_set_title(w, spec.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_window_set_resizable(w, spec.resizable);
    gtk_window_set_decorated(w, spec.decorations);
    gtk_window_set_deletable(w, spec.closable);
    gtk_window_set_focus_on_map(w, spec.focus);
    gtk_window_set_keep_above(w, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, spec.skip_taskbar);
    GdkGeometry geometry{};
    int hints = 0;
    // One positive side is enough to set the hint: 400 by 0 bounds only the width.
    if (spec.min_width > 0 || spec.min_height > 0) {
        geometry.min_width = static_cast<int>(spec.min_width);
        geometry.min_height = static_cast<int>(spec.min_height);
        hints |= GDK_HINT_MIN_SIZE;
    }
    // A missing side becomes G_MAXSHORT, 32767, which is practically no limit. A max_width of 800
    // alone therefore gives 800 by 32767.
    if (spec.max_width || spec.max_height) {
        geometry.max_width = static_cast<int>(spec.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(spec.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0)
        gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    // Centering wins over an explicit position, and a position needs both coordinates; x alone is
    // ignored.
    if (spec.center) {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    } else if (spec.x && spec.y) {
        gtk_window_move(w, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
    }
    if (const RgbaImage* icon = setup.icon) {
        // g_bytes_new copies the pixels, so the icon does not depend on the caller's image staying
        // alive.
        GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        // The rows are packed RGBA with 8 bits a channel and no padding: an icon 32 pixels wide
        // has a row stride of 32 * 4 = 128 bytes.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
        gtk_window_set_icon(w, pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    if (spec.maximized) gtk_window_maximize(w);
    // Before the first map, so the window never shows at its full size.
    if (spec.minimized) gtk_window_iconify(w);
    if (spec.fullscreen) gtk_window_fullscreen(w);

    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), self.get());
    // This handler uses no window state, so its data is null, and the destructor's disconnect by
    // object does not concern it.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), setup.url.c_str());
    // The view is shown even when the window starts hidden, because show() later touches only the
    // window.
    gtk_widget_show(view);
    if (spec.visible) gtk_widget_show(window);
    return self;
}

// Two paths lead here. If the core drops the object first, the handlers come off before the widget
// is destroyed, so on_destroy does not call back into an object being torn down. If GTK destroyed
// the window first, destroying_ is set and the widgets are left alone.
GtkNativeWindow::~GtkNativeWindow() {
    // Our own reference keeps the content manager valid here even if the view is gone. Without the
    // disconnect, a late page message would reach a dangling pointer.
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
    if (!destroying_) {
        g_signal_handlers_disconnect_by_data(view_.widget(), this);
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
    if (last_press_ != nullptr) gdk_event_free(last_press_);
}

// Passes string messages to the core together with the view's current address. A message of
// another type is dropped but still answered with null, so the page's promise does not stay open.
gboolean GtkNativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (jsc_value_is_string(value) && self->events_.message) {
        char* raw = jsc_value_to_string(value);
        std::string text = raw ? raw : "";
        g_free(raw);
        // WebKitGTK does not tell which frame sent it (see the shell's README).
        self->events_.message(std::move(text), MessageSource{self->view_.url(), true});
    }
    // The answer follows with the events; this only settles the post itself.
    JSCValue* done = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, done);
    g_object_unref(done);
    // TRUE tells WebKit that the reply has been dealt with here.
    return TRUE;
}

// Keeps a copy of the latest press, whatever its button, because start_dragging needs it after
// GTK's own event is gone. FALSE lets the press go on to the page.
gboolean GtkNativeWindow::on_button_press(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->last_press_ != nullptr) gdk_event_free(self->last_press_);
    self->last_press_ = gdk_event_copy(event);
    return FALSE;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Set before the core is told, so a destructor running inside the callback does not destroy
    // the widget a second time.
    self->destroying_ = true;
    // The core drops this object inside the call.
    auto destroyed = self->events_.destroyed;
    // The call goes through a local copy, since the member may be destroyed while it runs. Nothing
    // may touch self after this.
    if (destroyed) destroyed();
}

void GtkNativeWindow::minimize() {
    gtk_window_iconify(window_);
}

void GtkNativeWindow::toggle_maximize() {
    if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

// Asks for a close as the title bar button would. The window may still exist on return; on_destroy
// runs once GTK really destroys it.
void GtkNativeWindow::close() {
    gtk_window_close(window_);
}

// A move started after the button went up would stick the window to the pointer.
void GtkNativeWindow::start_dragging() {
    GdkEvent* press = last_press_;
    GdkDevice* pointer = pointer_device();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // A move needs a recorded press, a pointer and a realized window; if one is missing the
    // request is dropped.
    if (press == nullptr || pointer == nullptr || gdk_window == nullptr) return;
    GdkModifierType mask = GdkModifierType(0);
    // The button is queried now, because the recorded press may have ended long ago.
    gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return;
    // The original press's button, root coordinates and time let the window manager carry on from
    // that press.
    gtk_window_begin_move_drag(window_, static_cast<int>(press->button.button),
                               static_cast<int>(press->button.x_root),
                               static_cast<int>(press->button.y_root), press->button.time);
}

void GtkNativeWindow::hide() {
    gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkNativeWindow::show() {
    // Showing maps a hidden window; a minimized one stays minimized.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_widget_show(GTK_WIDGET(window_));
}

// Leaves hidden, unrealized, minimized and already active windows alone. Presenting would show or
// restore the window as a side effect, which belongs to show and restore.
void GtkNativeWindow::set_focus() {
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr) return;
    if (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) return;
    if (gtk_window_is_active(window_)) return;
    guint32 time = GDK_CURRENT_TIME;
    // Window managers may refuse activation with a missing or old timestamp, so on X11 the server
    // is asked for its current time.
    if (GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window_, time);
}

// The counterpart of set_focus: it acts only on a minimized window, and it does not undo
// maximizing.
void GtkNativeWindow::restore() {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !(gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED))
        return;
    // Presenting maps the icon back and asks the window manager to activate the window, in one
    // request; the iconified state clears only once the manager has answered.
    guint32 time = GDK_CURRENT_TIME;
    if (GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window_, time);
}

std::string GtkNativeWindow::title() const {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
}

double GtkNativeWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

// Logical units become physical pixels: 800 by 600 at scale 2 is reported as 1600 by 1200.
Size GtkNativeWindow::inner_size() const {
    GtkWidget* widget = GTK_WIDGET(window_);
    const int scale = gtk_widget_get_scale_factor(widget);
    return {gtk_widget_get_allocated_width(widget) * scale,
            gtk_widget_get_allocated_height(widget) * scale};
}

namespace {

// Positions in GDK's logical root coordinates: extents includes the window manager's frame, while
// x and y are the origin of the content inside it.
struct Frame {
    GdkRectangle extents{0, 0, 0, 0};
    int x = 0;
    int y = 0;
};

// Before the window is realized there is no GdkWindow and the zeros stay, so outer_size then
// reports 0 by 0.
Frame frame_of(GtkWindow* window) {
    Frame frame;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_get_frame_extents(gdk_window, &frame.extents);
        gdk_window_get_origin(gdk_window, &frame.x, &frame.y);
    }
    return frame;
}

}  // namespace

Size GtkNativeWindow::outer_size() const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    const Frame frame = frame_of(window_);
    return {frame.extents.width * scale, frame.extents.height * scale};
}

Position GtkNativeWindow::outer_position() const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    const Frame frame = frame_of(window_);
    return {frame.extents.x * scale, frame.extents.y * scale};
}

// Differs from outer_position by the frame: with the frame at y 50 and a title bar of 30, the
// origin is at y 80, reported as 160 at scale 2.
Position GtkNativeWindow::inner_position() const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    const Frame frame = frame_of(window_);
    return {frame.x * scale, frame.y * scale};
}

WindowState GtkNativeWindow::state() const {
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // An unrealized window has no flags, so minimized, fullscreen and always_on_top read as false.
    // The flags follow the window manager and can lag behind a request just made.
    const GdkWindowState flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
    WindowState state;
    state.focused = gtk_window_is_active(window_);
    state.visible = gtk_widget_get_visible(widget);
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = gtk_window_is_maximized(window_);
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
    state.decorated = gtk_window_get_decorated(window_);
    state.resizable = gtk_window_get_resizable(window_);
    state.closable = gtk_window_get_deletable(window_);
    state.enabled = gtk_widget_get_sensitive(widget);
    return state;
}

// Gives no monitor until the window is realized.
std::optional<Monitor> GtkNativeWindow::current_monitor() const {
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window == nullptr) return std::nullopt;
    return monitor_of(
        gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window));
}

// Takes physical pixels and divides by this window's scale to reach GDK's logical units: x 2561 at
// scale 2 looks up 1280.
std::optional<Monitor> GtkNativeWindow::monitor_at(Position point) const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return monitor_of(gdk_display_get_monitor_at_point(gdk_display_get_default(), point.x / scale,
                                                       point.y / scale));
}

// Without a pointer device the result is 0, 0, which cannot be told from a real position in that
// corner.
Position GtkNativeWindow::cursor_position() const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    GdkDevice* pointer = pointer_device();
    int x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x * scale, y * scale};
}

// Uses the monitor's own scale, not a window's: 1920 by 1080 at scale 2 becomes 3840 by 2160. Null
// maps to no value, so callers can pass GDK's answer straight in.
std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor out;
    if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
    out.size = {geometry.width * scale, geometry.height * scale};
    out.position = {geometry.x * scale, geometry.y * scale};
    out.work_position = {work.x * scale, work.y * scale};
    out.work_size = {work.width * scale, work.height * scale};
    out.scale_factor = scale;
    return out;
}

}  // namespace kestran::shell::gtk
