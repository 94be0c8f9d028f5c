// The shell group (opening addresses) and autostart.

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "shell/autostart_entry.h"
#include "shell/gtk/backend.h"

namespace kestran::shell {

namespace {

constexpr const char* kOpenRefused = "only http, https, mailto and tel addresses can be opened";
constexpr const char* kOpenWithRefused = "opening with a named program is not allowed";

// Builds the refusal for execute and spawn. The program name serves only to make the message
// readable; it has no influence on the outcome.
std::string program_not_allowed(const Json& args) {
    std::string program = args.contains("program") && args["program"].is_string()
                              ? args["program"].get<std::string>()
                              : std::string();
    return "program " + program + " not allowed: the shell scope allows no program";
}

// The one place that decides where the autostart entry lives, so that querying, enabling and
// disabling agree. A configured directory wins over the user's config directory, and package_name
// wins over identifier: a package_name of "notes" gives "notes.desktop". If the chosen name
// changes, an entry written under the old one is no longer found.
std::filesystem::path autostart_file(Application::Impl& app) {
    std::filesystem::path dir = app.options.autostart_dir;
    if (dir.empty()) dir = std::filesystem::path(g_get_user_config_dir()) / "autostart";
    const AppInfo& info = app.context.app;
    std::string name = !info.package_name.empty() ? info.package_name
                       : !info.identifier.empty() ? info.identifier
                                                  : std::string("kestran-shell");
    return dir / (name + ".desktop");
}

// Joins the system's text and number; a missing file on Linux reads "No such file or directory (os
// error 2)".
std::string io_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// Writes or replaces the desktop entry for the running executable, so calling it again refreshes
// the path and arguments.
Result<void> enable_autostart(Application::Impl& app) {
    const std::filesystem::path file = autostart_file(app);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return fail(io_text(error));
    // The link resolves to the full path of the running binary, so the entry does not depend on
    // how the program was started or on PATH.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(io_text(error));
    std::vector<std::string> args;
    if (const PluginSpec* spec = app.plugin("autostart"); spec && spec->config.contains("args")) {
        for (const auto& arg : spec->config["args"]) {
            if (arg.is_string()) args.push_back(arg.get<std::string>());
        }
    }
    const std::string entry = autostart_desktop_entry(app.context.app.name, program.string(), args);
    // The entry is written beside its target and then renamed over it. Both names share a
    // directory, so the rename replaces the file in one step and a reader does not meet a
    // half-written entry.
    const std::filesystem::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << entry;
        // Flushing before the check brings out write errors that would otherwise stay hidden in
        // the stream's buffer. The enclosing block then closes the file before it is renamed.
        out.flush();
        if (!out) return fail(io_text(std::error_code(errno, std::generic_category())));
    }
    std::filesystem::rename(temp, file, error);
    if (error) return fail(io_text(error));
    return {};
}

}  // namespace

bool handle_shell_plugin(Application::Impl& app, PluginCall& call) {
    if (call.op == "open") {
        auto with = call.args.find("with");
        // An explicit null counts as absent, but another value, whatever its type, is refused
        // before the path is looked at.
        if (with != call.args.end() && !with->is_null()) {
            call.reply->send(fail(kOpenWithRefused));
            return true;
        }
        auto path = call.args.find("path");
        // The address has to pass is_external_url before it reaches open_url; a missing or
        // non-string path gets the same refusal.
        if (path == call.args.end() || !path->is_string() ||
            !is_external_url(path->get<std::string>())) {
            call.reply->send(fail(kOpenRefused));
            return true;
        }
        auto opened = app.open_url(path->get<std::string>());
        call.reply->send(opened ? Reply(Json(nullptr)) : Reply(fail(opened.error())));
        return true;
    }
    // These operations are recognised but refused in every case, so the page gets an explanation
    // instead of an unknown operation.
    if (call.op == "execute" || call.op == "spawn") {
        call.reply->send(fail(program_not_allowed(call.args)));
        return true;
    }
    return false;
}

bool handle_autostart_plugin(Application::Impl& app, PluginCall& call) {
    if (call.op == "is_enabled") {
        std::error_code error;
        // The error_code overload does not throw; a missing file, or one that cannot be examined,
        // is reported as not enabled.
        call.reply->send(Json(std::filesystem::is_regular_file(autostart_file(app), error)));
    } else if (call.op == "enable") {
        auto done = enable_autostart(app);
        call.reply->send(done ? Reply(Json(nullptr)) : Reply(fail(done.error())));
    } else if (call.op == "disable") {
        std::error_code error;
        // Removing a file that does not exist is not an error, so disabling twice succeeds both
        // times.
        std::filesystem::remove(autostart_file(app), error);
        call.reply->send(error ? Reply(fail(io_text(error))) : Reply(Json(nullptr)));
    } else {
        return false;
    }
    return true;
}

}  // namespace kestran::shell
