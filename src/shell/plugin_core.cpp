// The event, app and resources groups.

#include "shell/core.h"

#ifndef KESTRAN_SHELL_VERSION
// Answers page calls that emit events, ask for facts about the application or close a resource.
// Each handler returns false without replying when the operation is not its own, and otherwise
// sends a reply and returns true, even for invalid arguments. This constant is the fallback for a
// build that does not define the version itself.
#define KESTRAN_SHELL_VERSION "0.0.0"
#endif

namespace kestran::shell {

namespace {

// A missing key and a value of another type both give no value, so the caller handles them in one
// check.
std::optional<std::string> string_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// The operation is tested before the arguments, so a foreign operation is passed on rather than
// answered with a missing event name.
bool handle_event_plugin(Application::Impl& app, PluginCall& call) {
    const std::string& op = call.op;
    if (op != "listen" && op != "unlisten" && op != "emit" && op != "emit_to") return false;
    auto event = string_arg(call.args, "event");
    if (!event || event->empty()) {
        call.reply->send(
            fail("invalid args `event` for command `" + op + "`: an event name is required"));
        return true;
    }
    const Json payload = call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
    if (op == "listen") {
        auto handler = call.args.find("handler");
        // Echoes the page's handler number as the listener id, or 0 when it is missing or not
        // unsigned. Nothing is recorded here, which is why unlisten only acknowledges.
        call.reply->send(handler != call.args.end() && handler->is_number_unsigned() ? *handler
                                                                                     : Json(0));
    } else if (op == "unlisten") {
        call.reply->send(Json(nullptr));
    } else if (op == "emit") {
        app.events.emit(*event, payload);
        call.reply->send(Json(nullptr));
    } else {
        // A label, or {kind, label}; the kind "Any" (or no target) reaches every window.
        std::string label;
        if (auto target = call.args.find("target"); target != call.args.end()) {
            if (target->is_string()) {
                label = target->get<std::string>();
            } else if (target->is_object()) {
                // The kind itself is not read: an object without a label leaves the label empty
                // and takes the broadcast path below.
                label = target->value("label", std::string());
            }
        }
        if (label.empty()) {
            app.events.emit(*event, payload);
        } else {
            app.events.emit_to(label, *event, payload);
        }
        call.reply->send(Json(nullptr));
    }
    return true;
}

bool handle_app_plugin(Application::Impl& app, PluginCall& call) {
    const AppInfo& info = app.context.app;
    const std::string& op = call.op;
    if (op == "name")
        call.reply->send(Json(info.name));
    else if (op == "version")
        call.reply->send(Json(info.version));
    else if (op == "identifier")
        call.reply->send(Json(info.identifier));
    else if (op == "shell_version")
        call.reply->send(Json(KESTRAN_SHELL_VERSION));
    else if (op == "bundle_type")
        call.reply->send(Json(nullptr));
    else if (op == "supports_multiple_windows")
        call.reply->send(Json(true));
    else
        return false;
    return true;
}

bool handle_resources_plugin(Application::Impl& app, PluginCall& call) {
    if (call.op != "close") return false;
    auto rid = call.args.find("rid");
    if (rid == call.args.end() || !rid->is_number_unsigned()) {
        call.reply->send(fail("invalid args `rid` for command `close`: a resource id is required"));
        return true;
    }
    auto it = app.resources.find(rid->get<std::uint32_t>());
    if (it == app.resources.end()) {
        call.reply->send(
            fail("resource id " + std::to_string(rid->get<std::uint64_t>()) + " is invalid"));
        return true;
    }
    // Drops only the map's shared reference; a running job that holds the same object keeps it
    // alive until it ends.
    app.resources.erase(it);
    call.reply->send(Json(nullptr));
    return true;
}

}  // namespace kestran::shell
