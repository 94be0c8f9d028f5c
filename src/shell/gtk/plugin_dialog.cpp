// Native dialogs: file and folder choosers, message boxes, and the page's alert and confirm.

#include "shell/gtk/backend.h"

namespace kestran::shell {

namespace {

// Carries the callback across the time the box is on screen. It is allocated in show_message_box
// and freed by the response handler.
struct MessageBox {
    std::function<void(bool)> done;
};

// Takes back ownership of the MessageBox, so it must run once per dialog. Closing the box without
// choosing a button arrives as a different response code and therefore counts as false, just like
// Cancel.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageBox> box(static_cast<MessageBox*>(data));
    // The modal box goes away before the callback runs, so whatever done does, such as opening
    // another dialog, does not happen underneath it.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    box->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

// State for one open chooser. The reply is shared because the plugin call has already returned by
// the time the user picks something.
struct Chooser {
    GtkFileChooserNative* dialog;
    bool multiple;
    bool save;
    std::shared_ptr<PageReply> reply;
};

// Turns the user's choice into the page's answer: null when cancelled, an array of paths when
// several files were allowed, otherwise a single path string. With multiple set, picking one file
// still gives an array of one, so the page can rely on the shape it asked for.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
        if (chooser->multiple) {
            result = Json::array();
            GSList* names = gtk_file_chooser_get_filenames(files);
            // GTK hands over both the list and its strings, so each string is freed once it has
            // been copied into the JSON array and the list cells are freed afterwards.
            for (GSList* it = names; it != nullptr; it = it->next) {
                result.push_back(static_cast<char*>(it->data));
                g_free(it->data);
            }
            g_slist_free(names);
        } else if (char* name = gtk_file_chooser_get_filename(files)) {
            result = name;
            g_free(name);
        }
    }
    chooser->reply->send(std::move(result));
    // A native chooser is a plain object and not a widget owned by a window, so the reference from
    // its creation is dropped here. This comes last because the path queries above still need the
    // dialog.
    g_object_unref(chooser->dialog);
}

// Builds the chooser from the page's arguments, shows it and returns at once; the answer is sent
// later from on_chooser_response. The directory and multiple options are ignored when saving,
// since a save names exactly one file.
void open_chooser(WebWindow& window, PluginCall& call, bool save) {
    const Json& args = call.args;
    const bool directory = !save && args.value("directory", false);
    const bool multiple = !save && args.value("multiple", false);
    const std::string title = args.contains("title") && args["title"].is_string()
                                  ? args["title"].get<std::string>()
                                  : std::string();
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), window.window, action, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(files, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    // An existing directory becomes the starting folder. When saving, another path supplies the
    // suggested file name from its last component: "/tmp/report.txt" suggests "report.txt". When
    // opening, a path that is not a directory has no effect.
    if (auto path = args.find("defaultPath"); path != args.end() && path->is_string()) {
        const std::string value = path->get<std::string>();
        if (g_file_test(value.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(files, value.c_str());
        } else if (save) {
            gchar* base = g_path_get_basename(value.c_str());
            gtk_file_chooser_set_current_name(files, base);
            g_free(base);
        }
    }
    if (auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
        for (const auto& entry : *filters) {
            if (!entry.is_object()) continue;
            // A new filter has a floating reference which the chooser takes over when the filter
            // is added, so it is not released here.
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
            if (auto extensions = entry.find("extensions");
                extensions != entry.end() && extensions->is_array()) {
                for (const auto& extension : *extensions) {
                    // Extensions come without a dot or wildcard, so "png" becomes the pattern
                    // "*.png". Entries that are not strings are skipped.
                    if (extension.is_string())
                        gtk_file_filter_add_pattern(filter,
                                                    ("*." + extension.get<std::string>()).c_str());
                }
            }
            gtk_file_chooser_add_filter(files, filter);
        }
    }
    // Ownership passes to the response handler, which has to be connected before the dialog is
    // shown so that no answer is missed.
    auto* chooser = new Chooser{dialog, multiple, save, call.reply};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// Shows a modal box without blocking; done receives true for OK and false for Cancel or a closed
// box. Code after the call runs while the box is still open.
void show_message_box(WebWindow& window, const std::string& text, bool with_cancel,
                      std::function<void(bool)> done) {
    // The text goes through "%s" because GTK treats this argument as a printf format, and a
    // message such as "50% done" would otherwise be read as containing a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(
        window.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        with_cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), window.app->context.app.name.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                     new MessageBox{std::move(done)});
    gtk_widget_show(dialog);
}

// Returns true once the operation is recognised, even though the reply follows only after the user
// answers. False means the operation belongs to another handler and nothing was sent.
bool handle_dialog_plugin(Application::Impl&, PluginCall& call) {
    WebWindow& window = *call.window;
    if (call.op == "open" || call.op == "save") {
        open_chooser(window, call, call.op == "save");
        return true;
    }
    if (call.op == "message") {
        const Json& args = call.args;
        const std::string text = args.contains("message") && args["message"].is_string()
                                     ? args["message"].get<std::string>()
                                     : std::string();
        const std::string buttons = args.contains("buttons") && args["buttons"].is_string()
                                        ? args["buttons"].get<std::string>()
                                        : std::string("Ok");
        // The callback outlives the call object, so it captures its own shared copy of the reply
        // instead of a reference to call.
        auto reply = call.reply;
        // A buttons value other than "Ok" adds a Cancel button, so "OkCancel" shows both; a
        // missing value counts as "Ok".
        show_message_box(window, text, buttons != "Ok",
                         [reply](bool ok) { reply->send(Json(ok)); });
        return true;
    }
    return false;
}

}  // namespace kestran::shell
