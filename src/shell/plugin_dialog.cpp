// The dialog group: file and folder choosers and message boxes.

#include "shell/core.h"

namespace kestran::shell {

namespace {

// Turns page calls into native file choosers and message boxes. The arguments are first read into
// a dialog description, then the backend gets a callback that holds the shared reply, so the
// answer can be sent after the handler has returned. Text arguments that are missing or not
// strings take a fallback, and an operation outside this group returns false without a reply.
std::string string_or(const Json& args, const char* key, std::string fallback) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// Saving overrides the other flags: directory and multiple are ignored then, so a save call with
// both set still describes a single target file.
FileDialogSpec chooser_spec(const Json& args, bool save) {
    FileDialogSpec spec;
    const bool directory = !save && args.value("directory", false);
    spec.kind = save        ? FileDialogKind::Save
                : directory ? FileDialogKind::OpenFolder
                            : FileDialogKind::Open;
    spec.multiple = !save && args.value("multiple", false);
    spec.title = string_or(args, "title", std::string());
    spec.default_path = string_or(args, "defaultPath", std::string());
    if (auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
        for (const auto& entry : *filters) {
            // Entries that are not objects are skipped, while an object without usable extensions
            // stays as a filter with an empty list.
            if (!entry.is_object()) continue;
            FileFilter filter;
            filter.name = entry.value("name", std::string());
            if (auto extensions = entry.find("extensions");
                extensions != entry.end() && extensions->is_array()) {
                for (const auto& extension : *extensions) {
                    if (extension.is_string())
                        filter.extensions.push_back(extension.get<std::string>());
                }
            }
            spec.filters.push_back(std::move(filter));
        }
    }
    return spec;
}

}  // namespace

bool handle_dialog_plugin(Application::Impl& app, PluginCall& call) {
    WebWindow& window = *call.window;
    if (call.op == "open" || call.op == "save") {
        const FileDialogSpec spec = chooser_spec(call.args, call.op == "save");
        // Copied out because the callback may run after spec is gone.
        const bool multiple = spec.multiple;
        auto reply = call.reply;
        app.backend->file_dialog(*window.native, spec,
                                 [reply, multiple](std::optional<std::vector<std::string>> chosen) {
                                     // Null stands for no choice. With multiple set, one chosen
                                     // /a.txt is answered as an array holding it; otherwise as the
                                     // plain string.
                                     Json result = nullptr;
                                     if (chosen && multiple) {
                                         result = Json::array();
                                         for (auto& path : *chosen)
                                             result.push_back(std::move(path));
                                     } else if (chosen && !chosen->empty()) {
                                         result = chosen->front();
                                     }
                                     reply->send(std::move(result));
                                 });
        return true;
    }
    if (call.op == "message") {
        const std::string text = string_or(call.args, "message", std::string());
        const std::string buttons = string_or(call.args, "buttons", "Ok");
        auto reply = call.reply;
        // A missing buttons argument counts as "Ok" and gives false here; any other text, such as
        // "YesNo", gives true.
        app.message_box(window, text, buttons != "Ok", [reply](bool ok) { reply->send(Json(ok)); });
        return true;
    }
    return false;
}

}  // namespace kestran::shell
