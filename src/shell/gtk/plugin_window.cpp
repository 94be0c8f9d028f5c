// The window group: the few changes the page may make and the window queries.

#include "shell/gtk/backend.h"

namespace kestran::shell {

namespace {

Json size_json(int width, int height) {
    Json out = Json::object();
    out["width"] = width;
    out["height"] = height;
    return out;
}

Json position_json(int x, int y) {
    Json out = Json::object();
    out["x"] = x;
    out["y"] = y;
    return out;
}

// Describes a monitor in physical pixels. GDK reports logical units, so sizes and positions are
// multiplied by the monitor's own scale: 1920x1080 at scale 2 becomes 3840x2160. No monitor gives
// JSON null, which lets callers pass GDK's result straight in.
Json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Json out = Json::object();
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may not know the model, and a null C string must not be turned into a JSON string.
    out["name"] = model ? Json(model) : Json(nullptr);
    out["size"] = size_json(geometry.width * scale, geometry.height * scale);
    out["position"] = position_json(geometry.x * scale, geometry.y * scale);
    Json area = Json::object();
    area["position"] = position_json(work.x * scale, work.y * scale);
    area["size"] = size_json(work.width * scale, work.height * scale);
    out["workArea"] = area;
    out["scaleFactor"] = scale;
    return out;
}

// A window that has not been realised has no GdkWindow yet; it yields no flags, so the minimized,
// fullscreen and always-on-top queries answer false.
GdkWindowState state_of(WebWindow& w) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

GdkDevice* pointer_device() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

void toggle_maximize(WebWindow& w) {
    if (gtk_window_is_maximized(w.window)) {
        gtk_window_unmaximize(w.window);
    } else {
        gtk_window_maximize(w.window);
    }
}

// A move started after the button went up would stick the window to the pointer.
void start_dragging(WebWindow& w) {
    GdkEvent* press = w.last_press;
    GdkDevice* pointer = pointer_device();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
    // A drag needs a remembered press, a pointer and a realised window. Without them the request
    // is dropped quietly, and the page still gets its normal reply.
    if (press == nullptr || pointer == nullptr || gdk_window == nullptr) return;
    GdkModifierType mask = GdkModifierType(0);
    // Asks for the button state as it is now, because the page's request arrives some time after
    // the press itself.
    gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return;
    // The original press supplies the button, root position and timestamp, which the window
    // manager uses to tie the move to that click.
    gtk_window_begin_move_drag(w.window, static_cast<int>(press->button.button),
                               static_cast<int>(press->button.x_root),
                               static_cast<int>(press->button.y_root), press->button.time);
}

}  // namespace

// Runs one window operation and replies before returning true; an unknown operation returns false
// with no reply, leaving it to the caller. The target is the calling window unless a string label
// names another one.
bool handle_window_plugin(Application::Impl& app, PluginCall& call) {
    WebWindow* target = call.window;
    if (auto label = call.args.find("label"); label != call.args.end() && label->is_string()) {
        target = app.find_window(label->get<std::string>());
        // A label that matches no window is answered here and counts as handled, since falling
        // back to the calling window would act on the wrong one.
        if (target == nullptr) {
            call.reply->send(fail("window not found"));
            return true;
        }
    }
    WebWindow& w = *target;
    GtkWidget* widget = GTK_WIDGET(w.window);
    // Factor between GTK's logical units and the physical pixels the page works in. Results below
    // are multiplied by it, and incoming points are divided by it.
    const int scale = gtk_widget_get_scale_factor(widget);
    const std::string& op = call.op;
    auto reply = [&](Json value) { call.reply->send(std::move(value)); };

    if (op == "minimize") {
        gtk_window_iconify(w.window);
        reply(nullptr);
    } else if (op == "toggle_maximize") {
        toggle_maximize(w);
        reply(nullptr);
    } else if (op == "internal_toggle_maximize") {
        // Unlike toggle_maximize, this variant respects the window's spec. The page gets the same
        // null reply whether or not anything changed.
        if (w.spec.resizable && w.spec.maximizable) toggle_maximize(w);
        reply(nullptr);
    } else if (op == "close") {
        // The answer goes out before closing starts, while the page that asked is still there to
        // receive it.
        reply(nullptr);
        gtk_window_close(w.window);
    } else if (op == "start_dragging") {
        start_dragging(w);
        reply(nullptr);
    } else if (op == "get_all_windows") {
        Json labels = Json::array();
        for (const auto& window : app.windows) labels.push_back(window->spec.label);
        reply(labels);
    } else if (op == "title") {
        const char* title = gtk_window_get_title(w.window);
        reply(title ? title : "");
    } else if (op == "scale_factor") {
        reply(scale);
    } else if (op == "inner_size") {
        // An allocation of 800x600 at scale 2 is reported as 1600x1200.
        reply(size_json(gtk_widget_get_allocated_width(widget) * scale,
                        gtk_widget_get_allocated_height(widget) * scale));
    } else if (op == "outer_size" || op == "outer_position" || op == "inner_position") {
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        GdkRectangle frame{0, 0, 0, 0};
        int x = 0, y = 0;
        // Frame extents include the window manager's decorations, while the origin is where the
        // window's own area starts on screen. Before the window is realised both stay zero.
        if (gdk_window != nullptr) {
            gdk_window_get_frame_extents(gdk_window, &frame);
            gdk_window_get_origin(gdk_window, &x, &y);
        }
        if (op == "outer_size")
            reply(size_json(frame.width * scale, frame.height * scale));
        else if (op == "outer_position")
            reply(position_json(frame.x * scale, frame.y * scale));
        else
            reply(position_json(x * scale, y * scale));
    } else if (op == "is_focused") {
        // A gboolean is an int, so without the cast the page would receive 1 or 0 instead of true
        // or false. The same holds for the casts below.
        reply(bool(gtk_window_is_active(w.window)));
    } else if (op == "is_visible") {
        reply(bool(gtk_widget_get_visible(widget)));
    } else if (op == "is_minimized") {
        reply((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
    } else if (op == "is_maximized") {
        reply(bool(gtk_window_is_maximized(w.window)));
    } else if (op == "is_fullscreen") {
        reply((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    } else if (op == "is_always_on_top") {
        reply((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0);
    } else if (op == "is_decorated") {
        reply(bool(gtk_window_get_decorated(w.window)));
    } else if (op == "is_resizable") {
        reply(bool(gtk_window_get_resizable(w.window)));
    } else if (op == "is_maximizable") {
        // GTK has no separate maximizable flag, so the answer combines the configured wish with
        // whether the window can currently be resized.
        reply(w.spec.maximizable && bool(gtk_window_get_resizable(w.window)));
    } else if (op == "is_minimizable") {
        reply(w.spec.minimizable);
    } else if (op == "is_closable") {
        reply(bool(gtk_window_get_deletable(w.window)));
    } else if (op == "is_enabled") {
        reply(bool(gtk_widget_get_sensitive(widget)));
    } else if (op == "theme") {
        gboolean dark = FALSE;
        // Reads the application's dark preference from GTK's settings; the name of the theme in
        // use is not examined.
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                     nullptr);
        reply(dark ? "dark" : "light");
    } else if (op == "current_monitor") {
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        reply(gdk_window ? monitor_json(gdk_display_get_monitor_at_window(
                               gtk_widget_get_display(widget), gdk_window))
                         : Json(nullptr));
    } else if (op == "primary_monitor") {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // GDK can report no primary monitor, as on Wayland, so the first one stands in. With no
        // monitors at all the reply is null.
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        reply(monitor_json(monitor));
    } else if (op == "available_monitors") {
        GdkDisplay* display = gdk_display_get_default();
        Json list = Json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        reply(list);
    } else if (op == "monitor_from_point") {
        const double x = call.args.value("x", 0.0);
        const double y = call.args.value("y", 0.0);
        // The page's point is in physical pixels, so it is brought back to logical units first: x
        // = 3000 at scale 2 looks up 1500. For a point outside the monitors GDK picks a nearby
        // one.
        reply(monitor_json(gdk_display_get_monitor_at_point(
            gdk_display_get_default(), static_cast<int>(x / scale), static_cast<int>(y / scale))));
    } else if (op == "cursor_position") {
        GdkDevice* pointer = pointer_device();
        int x = 0, y = 0;
        // Without a pointer device the position is reported as 0, 0.
        if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
        reply(position_json(x * scale, y * scale));
    } else {
        return false;
    }
    return true;
}

}  // namespace kestran::shell
