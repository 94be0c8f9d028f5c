// The shell group (opening addresses) and autostart.

#include "shell/core.h"

namespace kestran::shell {

namespace {

// Opens external addresses for the page, refuses to start programs, and switches autostart on and
// off through the backend. Refusals are sent as failure replies and count as handled, so false is
// returned only for operations these groups do not know. The three autostart operations work on an
// entry built the same way from the application's details.
constexpr const char* kOpenRefused = "only http, https, mailto and tel addresses can be opened";
constexpr const char* kOpenWithRefused = "opening with a named program is not allowed";

// A program that is missing or not a string leaves the name empty in the message.
std::string program_not_allowed(const Json& args) {
    std::string program = args.contains("program") && args["program"].is_string()
                              ? args["program"].get<std::string>()
                              : std::string();
    return "program " + program + " not allowed: the shell scope allows no program";
}

}  // namespace

// Enabling, disabling and querying must agree on the entry, so all three get it from here.
AutostartEntry Application::Impl::autostart_entry() const {
    AutostartEntry entry;
    const AppInfo& info = context.app;
    entry.name = info.name;
    // The first non-empty value wins: package name, identifier, then a fixed name, so the id is
    // never empty.
    entry.id = !info.package_name.empty() ? info.package_name
               : !info.identifier.empty() ? info.identifier
                                          : std::string("kestran-shell");
    if (const PluginSpec* spec = plugin("autostart"); spec && spec->config.contains("args")) {
        for (const auto& arg : spec->config["args"]) {
            if (arg.is_string()) entry.args.push_back(arg.get<std::string>());
        }
    }
    entry.location = options.autostart_dir;
    return entry;
}

bool handle_shell_plugin(Application::Impl& app, PluginCall& call) {
    if (call.op == "open") {
        auto with = call.args.find("with");
        // An explicit null counts as absent, so only a real value is refused.
        if (with != call.args.end() && !with->is_null()) {
            call.reply->send(fail(kOpenWithRefused));
            return true;
        }
        auto path = call.args.find("path");
        // The type is checked before the text is read, and a missing, non-string or non-external
        // address gets the same refusal.
        if (path == call.args.end() || !path->is_string() ||
            !is_external_url(path->get<std::string>())) {
            call.reply->send(fail(kOpenRefused));
            return true;
        }
        auto opened = app.open_url(path->get<std::string>());
        // Both branches are wrapped in Reply because the conditional operator needs one common
        // type.
        call.reply->send(opened ? Reply(Json(nullptr)) : Reply(fail(opened.error())));
        return true;
    }
    if (call.op == "execute" || call.op == "spawn") {
        call.reply->send(fail(program_not_allowed(call.args)));
        return true;
    }
    return false;
}

bool handle_autostart_plugin(Application::Impl& app, PluginCall& call) {
    const AutostartEntry entry = app.autostart_entry();
    if (call.op == "is_enabled") {
        call.reply->send(Json(app.backend->autostart_enabled(entry)));
    } else if (call.op == "enable") {
        auto done = app.backend->enable_autostart(entry);
        call.reply->send(done ? Reply(Json(nullptr)) : Reply(fail(done.error())));
    } else if (call.op == "disable") {
        auto done = app.backend->disable_autostart(entry);
        call.reply->send(done ? Reply(Json(nullptr)) : Reply(fail(done.error())));
    } else {
        return false;
    }
    return true;
}

}  // namespace kestran::shell
