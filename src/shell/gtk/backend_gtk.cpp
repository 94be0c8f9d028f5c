// The GTK backend: GLib's main loop, the WebKit web context with the asset scheme and
// automation, screen queries, native dialogs, the default URL handler and XDG autostart.

#include <cstdio>
#include <fstream>
#include <system_error>

#include "shell/autostart_entry.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/tray_sni.h"

namespace kestran::shell::gtk {

namespace {

// Runs a heap-allocated task passed as GLib's untyped user data. It only borrows the pointer;
// free_task deletes it once GLib drops the source.
gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Takes the source out of the loop after one run; otherwise GLib would call the same task
    // again on each pass or timeout.
    return G_SOURCE_REMOVE;
}

// The destroy notify that goes with run_task. GLib calls it when the source is removed, whether or
// not the task ran, so captured objects are released here.
void free_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// Appends the numeric code to the system's message, so ENOENT reads "No such file or directory (os
// error 2)".
std::string io_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// An explicit location replaces the XDG directory. With an empty location and the id "demo", the
// result is usually ~/.config/autostart/demo.desktop.
std::filesystem::path autostart_file(const AutostartEntry& entry) {
    std::filesystem::path dir = entry.location;
    if (dir.empty()) dir = std::filesystem::path(g_get_user_config_dir()) / "autostart";
    return dir / (entry.id + ".desktop");
}

// Carries the callback through the single user-data pointer of a signal handler. message_box
// allocates it and on_message_response frees it.
struct MessageBoxRequest {
    std::function<void(bool)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    // Takes ownership back from the signal, so the request is freed on return. The handler must
    // therefore run only once per dialog.
    std::unique_ptr<MessageBoxRequest> box(static_cast<MessageBoxRequest*>(data));
    // The dialog goes before the callback runs, so the callback can open another window without
    // this modal one still in the way.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Cancel, Escape and closing the window arrive as other response codes, and all count as
    // false.
    box->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

// State of one open file dialog. It holds the caller's reference to the native dialog, which no
// parent widget owns, until the response arrives.
struct Chooser {
    GtkFileChooserNative* dialog;
    std::function<void(std::optional<std::vector<std::string>>)> done;
};

// Passes the picked paths to the callback, or nullopt if the user did not accept. A dismissed
// dialog thus stays distinct from an accepted, empty list.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        // GTK hands over both the list and its strings, hence the g_free for each name after it is
        // copied and the g_slist_free for the nodes.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = names; it != nullptr; it = it->next) {
            chosen->push_back(static_cast<char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(names);
    }
    chooser->done(std::move(chosen));
    // Drops the reference from gtk_file_chooser_native_new, last because the names were read from
    // this object.
    g_object_unref(chooser->dialog);
}

class GtkBackend : public Backend {
  public:
    explicit GtkBackend(BackendConfig config) : config_(std::move(config)) {}
    // The context is still null if init_web_context never ran.
    ~GtkBackend() override {
        if (web_context_ != nullptr) g_object_unref(web_context_);
    }

    void init_web_context();

    std::shared_ptr<EventLoop> loop() override { return loop_; }
    std::string asset_origin() const override { return std::string(ASSET_ORIGIN); }

    // A JavaScript expression that gives the page's send function, or null where the handler is
    // not registered. The bind keeps h as the receiver, which postMessage needs when called as a
    // plain function.
    std::string post_message_function() const override {
        return "(() => { const h = window.webkit && window.webkit.messageHandlers && "
               "window.webkit.messageHandlers.kestran; return h ? h.postMessage.bind(h) : null; "
               "})()";
    }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowSetup& setup,
                                                        WindowEvents events) override {
        auto window =
            GtkNativeWindow::create(web_context_, config_.automation, setup, std::move(events));
        if (!window) return fail(window.error());
        return std::unique_ptr<NativeWindow>(std::move(*window));
    }

    std::vector<Monitor> monitors() const override {
        GdkDisplay* display = gdk_display_get_default();
        std::vector<Monitor> list;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            // Monitors that monitor_of cannot describe are left out, so a position in the result
            // need not equal GDK's index.
            if (auto monitor = monitor_of(gdk_display_get_monitor(display, i)))
                list.push_back(*monitor);
        }
        return list;
    }

    std::optional<Monitor> primary_monitor() const override {
        GdkDisplay* display = gdk_display_get_default();
        // GDK returns null when no monitor is marked as primary, which is usual on Wayland; the
        // first monitor then stands in.
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        return monitor_of(monitor);
    }

    bool prefers_dark_theme() const override {
        // Must be a gboolean, which is an int: g_object_get writes that many bytes, more than a
        // C++ bool holds.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                     nullptr);
        return dark;
    }

    // Returns as soon as the dialog is shown; the answer comes later through on_message_response
    // on the loop. The parent must be a window made by this backend, since it is cast without a
    // check.
    void message_box(NativeWindow& parent, const std::string& title, const std::string& text,
                     bool with_cancel, std::function<void(bool)> done) override {
        GtkWidget* dialog = gtk_message_dialog_new(
            static_cast<GtkNativeWindow&>(parent).window(),
            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            with_cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
            with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                         new MessageBoxRequest{std::move(done)});
        gtk_widget_show(dialog);
    }

    // Sets up the dialog, shows it and returns; on_chooser_response delivers the result later and
    // frees what is allocated here.
    void file_dialog(NativeWindow& parent, const FileDialogSpec& spec,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override {
        const bool save = spec.kind == FileDialogKind::Save;
        GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : spec.kind == FileDialogKind::OpenFolder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            spec.title.c_str(), static_cast<GtkNativeWindow&>(parent).window(), action, nullptr,
            nullptr);
        GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(files, spec.multiple);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (!spec.default_path.empty()) {
            const std::string& value = spec.default_path;
            // An existing folder becomes the start folder for every kind of dialog. Any other path
            // matters only when saving, and only by its last part: "/data/notes.txt" suggests the
            // name "notes.txt".
            if (g_file_test(value.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(files, value.c_str());
            } else if (save) {
                gchar* base = g_path_get_basename(value.c_str());
                gtk_file_chooser_set_current_name(files, base);
                g_free(base);
            }
        }
        for (const auto& entry : spec.filters) {
            // A new filter has a floating reference that the chooser takes over, so it is not
            // released here. Extensions come without a dot: "png" becomes the pattern "*.png".
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.name.c_str());
            for (const auto& extension : entry.extensions)
                gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(files, filter);
        }
        auto* chooser = new Chooser{dialog, std::move(done)};
        g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), chooser);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    Result<std::unique_ptr<TrayIcon>> create_tray(TraySpec spec) override {
        auto tray = Tray::create(std::move(spec));
        if (!tray) return fail(tray.error());
        return std::unique_ptr<TrayIcon>(std::move(*tray));
    }

    Result<void> open_url(const std::string& url) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // The message is copied into a string first, because g_clear_error frees the original.
            std::string text = error ? error->message : "cannot open " + url;
            g_clear_error(&error);
            return fail(text);
        }
        return {};
    }

    // Checks only that the entry file exists, without reading it. Lookup errors land in the unused
    // code and give false instead of throwing.
    bool autostart_enabled(const AutostartEntry& entry) override {
        std::error_code error;
        return std::filesystem::is_regular_file(autostart_file(entry), error);
    }

    // Writes a temporary file beside the target and renames it over the old entry, so a reader
    // finds either the previous entry or the complete new one. Enabling again overwrites the entry
    // with the current program path and arguments.
    Result<void> enable_autostart(const AutostartEntry& entry) override {
        const std::filesystem::path file = autostart_file(entry);
        std::error_code error;
        // A directory that already exists is not an error here.
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) return fail(io_text(error));
        // The kernel's link gives the absolute path of the running program, whatever the working
        // directory or the name it was started by.
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return fail(io_text(error));
        const std::string text = autostart_desktop_entry(entry.name, program.string(), entry.args);
        const std::filesystem::path temp = file.string() + ".tmp";
        {
            // The inner block closes the stream before the rename below.
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << text;
            // Pushes buffered text out now, so a full disk shows in the stream state tested next.
            // A failed open leaves the same state.
            out.flush();
            if (!out) return fail(io_text(std::error_code(errno, std::generic_category())));
        }
        std::filesystem::rename(temp, file, error);
        if (error) return fail(io_text(error));
        return {};
    }

    Result<void> disable_autostart(const AutostartEntry& entry) override {
        std::error_code error;
        // Removing a missing file sets no error, so disabling twice succeeds.
        std::filesystem::remove(autostart_file(entry), error);
        if (error) return fail(io_text(error));
        return {};
    }

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data);

    BackendConfig config_;
    std::shared_ptr<GtkLoop> loop_ = std::make_shared<GtkLoop>();
    // Owned reference, set once by init_web_context; create_window passes it on to each window.
    WebKitWebContext* web_context_ = nullptr;
};

// Answers a page's request for an asset URL from the configured serve_asset. A missing URI,
// handler or asset all end in an empty 404 response.
void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    std::optional<Asset> asset;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri != nullptr && backend->config_.serve_asset) asset = backend->config_.serve_asset(uri);

    GInputStream* stream;
    gint64 length = 0;
    if (asset) {
        // Must be read before the move below, which leaves asset->bytes without its contents.
        length = static_cast<gint64>(asset->bytes.size());
        // The vector moves to the heap so GBytes can use its buffer without a copy. The free
        // function deletes it when the last reference to the bytes goes, which may be after this
        // function returns.
        auto* owned = new std::vector<std::uint8_t>(std::move(asset->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(),
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        // The stream holds its own reference, so the data stays valid.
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

// Gives the automation session the view of an existing window instead of making one; null means
// there is none to offer.
WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    NativeWindow* window =
        backend->config_.automation_window ? backend->config_.automation_window() : nullptr;
    return window ? static_cast<GtkWebView&>(window->view()).widget() : nullptr;
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, backend->config_.app_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that do not parse stay 0: "1.4" gives 1, 4, 0, and "2.5.1-beta" gives 2, 5, 1.
    std::sscanf(backend->config_.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Connected here because each session is a new object that exists only from this signal on.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), backend);
}

// Must run after GTK is initialised and before the first create_window. Empty directories in the
// config fall back to the user's XDG ones, for example ~/.local/share/<identifier>/webview for
// data.
void GtkBackend::init_web_context() {
    std::filesystem::path data = config_.data_dir;
    if (data.empty())
        data = std::filesystem::path(g_get_user_data_dir()) / config_.identifier / "webview";
    std::filesystem::path cache = config_.cache_dir;
    if (cache.empty())
        cache = std::filesystem::path(g_get_user_cache_dir()) / config_.identifier / "webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(web_context_, ASSET_SCHEME.data(), on_scheme_request,
                                           this, nullptr);
    if (config_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }
}

}  // namespace

// --- the loop ---

void GtkLoop::run() {
    gtk_main();
}

void GtkLoop::quit() {
    gtk_main_quit();
}

// Callable from any thread, as GLib locks the context when a source is added. Sources of equal
// priority run in the order they were added, so tasks keep their posting order.
void GtkLoop::post(std::function<void()> task) {
    // An idle source rather than g_main_context_invoke: that one runs the task at once on
    // whichever thread can take the context, a worker included while the loop is not running.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                    free_task);
}

// The delay is a minimum, as a busy loop runs the task later. It must not be negative: the cast to
// unsigned would turn -1 into about 49 days.
void GtkLoop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                       new std::function<void()>(std::move(task)), free_task);
}

}  // namespace kestran::shell::gtk

namespace kestran::shell {

// gtk_init_check comes first because the later calls need GTK, and unlike gtk_init it reports a
// missing display instead of ending the process. The backend is on the heap before
// init_web_context, which registers its address with WebKit callbacks.
Result<std::unique_ptr<Backend>> create_backend(BackendConfig config) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    auto backend = std::make_unique<gtk::GtkBackend>(std::move(config));
    backend->init_web_context();
    return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace kestran::shell
