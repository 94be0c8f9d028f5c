// The window group: the few changes the page may make and the window queries.

#include <cmath>

#include "shell/core.h"

namespace kestran::shell {

namespace {

// Answers the page's window calls. The handler first settles which window is meant, then matches
// the call's op against the names it knows, acts on or queries the native window, and sends a JSON
// reply through the call. The small builders above it turn sizes, positions, scales and monitors
// into the objects those replies carry. Its bool says whether the op was known: on false nothing
// has been sent, so the caller still owes the page an answer.
Json size_json(Size size) {
    Json out = Json::object();
    out["width"] = size.width;
    out["height"] = size.height;
    return out;
}

Json position_json(Position position) {
    Json out = Json::object();
    out["x"] = position.x;
    out["y"] = position.y;
    return out;
}

// A whole scale answers as an integer, as the page has always seen it.
Json scale_json(double scale) {
    // 2.0 equals its floor and goes out as 2; 1.25 has the floor 1, so it goes out unchanged as
    // 1.25.
    if (scale == std::floor(scale)) return static_cast<int>(scale);
    return scale;
}

Json monitor_json(const std::optional<Monitor>& monitor) {
    // No monitor becomes JSON null, so callers can pass a query's optional straight in, and the
    // lines below may dereference it.
    if (!monitor) return nullptr;
    Json out = Json::object();
    out["name"] = monitor->name ? Json(*monitor->name) : Json(nullptr);
    out["size"] = size_json(monitor->size);
    out["position"] = position_json(monitor->position);
    Json area = Json::object();
    area["position"] = position_json(monitor->work_position);
    area["size"] = size_json(monitor->work_size);
    out["workArea"] = area;
    out["scaleFactor"] = scale_json(monitor->scale_factor);
    return out;
}

}  // namespace

bool handle_window_plugin(Application::Impl& app, PluginCall& call) {
    WebWindow* target = call.window;
    // A string label redirects the call to another window. A missing or non-string label keeps the
    // calling window, while an unknown one fails instead of falling back to the caller.
    if (auto label = call.args.find("label"); label != call.args.end() && label->is_string()) {
        target = app.find_window(label->get<std::string>());
        if (target == nullptr) {
            call.reply->send(fail("window not found"));
            return true;
        }
    }
    WebWindow& w = *target;
    NativeWindow& native = *w.native;
    const std::string& op = call.op;
    auto reply = [&](Json value) { call.reply->send(std::move(value)); };

    if (op == "minimize") {
        native.minimize();
        reply(nullptr);
    } else if (op == "toggle_maximize") {
        native.toggle_maximize();
        reply(nullptr);
    } else if (op == "internal_toggle_maximize") {
        // Unlike toggle_maximize, this asks the window's spec first. A window that may not be
        // maximized stays as it is, and the page still gets its null reply.
        if (w.spec.resizable && w.spec.maximizable) native.toggle_maximize();
        reply(nullptr);
    } else if (op == "close") {
        // The reply goes out before the close, because closing can take away the page that waits
        // for it.
        reply(nullptr);
        native.close();
    } else if (op == "start_dragging") {
        native.start_dragging();
        reply(nullptr);
    } else if (op == "get_all_windows") {
        Json labels = Json::array();
        for (const auto& window : app.windows) labels.push_back(window->spec.label);
        reply(labels);
    } else if (op == "title") {
        reply(native.title());
    } else if (op == "scale_factor") {
        reply(scale_json(native.scale_factor()));
    } else if (op == "inner_size") {
        reply(size_json(native.inner_size()));
    } else if (op == "outer_size") {
        reply(size_json(native.outer_size()));
    } else if (op == "outer_position") {
        reply(position_json(native.outer_position()));
    } else if (op == "inner_position") {
        reply(position_json(native.inner_position()));
    } else if (op.starts_with("is_")) {
        // This branch takes every op that starts with "is_", so a new query of that form belongs
        // inside it. An unknown one returns false unanswered.
        const WindowState state = native.state();
        if (op == "is_focused")
            reply(state.focused);
        else if (op == "is_visible")
            reply(state.visible);
        else if (op == "is_minimized")
            reply(state.minimized);
        else if (op == "is_maximized")
            reply(state.maximized);
        else if (op == "is_fullscreen")
            reply(state.fullscreen);
        else if (op == "is_always_on_top")
            reply(state.always_on_top);
        else if (op == "is_decorated")
            reply(state.decorated);
        else if (op == "is_resizable")
            reply(state.resizable);
        else if (op == "is_maximizable")
            reply(w.spec.maximizable && state.resizable);
        else if (op == "is_minimizable")
            reply(w.spec.minimizable);
        else if (op == "is_closable")
            reply(state.closable);
        else if (op == "is_enabled")
            reply(state.enabled);
        else
            return false;
    } else if (op == "theme") {
        reply(app.backend->prefers_dark_theme() ? "dark" : "light");
    } else if (op == "current_monitor") {
        reply(monitor_json(native.current_monitor()));
    } else if (op == "primary_monitor") {
        reply(monitor_json(app.backend->primary_monitor()));
    } else if (op == "available_monitors") {
        Json list = Json::array();
        for (const auto& monitor : app.backend->monitors()) list.push_back(monitor_json(monitor));
        reply(list);
    } else if (op == "monitor_from_point") {
        const double x = call.args.value("x", 0.0);
        // Both coordinates default to 0, and the casts below cut toward zero: 100.9 becomes 100
        // and -0.5 becomes 0.
        const double y = call.args.value("y", 0.0);
        reply(monitor_json(native.monitor_at({static_cast<int>(x), static_cast<int>(y)})));
    } else if (op == "cursor_position") {
        reply(position_json(native.cursor_position()));
    } else {
        // No reply here: true would claim the op was handled.
        return false;
    }
    return true;
}

}  // namespace kestran::shell
