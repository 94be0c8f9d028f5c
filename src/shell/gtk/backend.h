#pragma once
// Internal structures of the GTK/WebKitGTK backend, shared by its files. Everything here is
// touched on the event-loop thread only, unless a member says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/channel.h"
#include "shell/shell.h"

namespace kestran::shell {

class Tray;

// Answers one page call. Thread-safe and one-shot. The answer travels in the same queue as the
// events, so the page sees every event sent before it first; an answer that arrives after the
// application or the page is gone is dropped.
class PageReply : public std::enable_shared_from_this<PageReply> {
  public:
    PageReply(Application::Impl& app, std::string label, std::string page, Json id);
    void send(Reply reply);

  private:
    Application::Impl* app_;
    std::weak_ptr<bool> alive_;
    std::string label_;
    std::string page_;
    Json id_;
    std::atomic<bool> sent_{false};
};

struct WebWindow {
    Application::Impl* app = nullptr;
    WindowSpec spec;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GdkEvent* last_press = nullptr;  // the view's last button press, for start_dragging
    std::string key;                 // the channel key of this window's pages
};

// One plug-in call that passed the capability check.
struct PluginCall {
    std::string name;  // the full key
    std::string group;
    std::string op;
    Json args;
    WebWindow* window;  // the calling window
    std::shared_ptr<PageReply> reply;
};

// Handles the ops of one group; false means the op has no meaning here.
using PluginHandler = bool (*)(Application::Impl& app, PluginCall& call);

bool handle_window_plugin(Application::Impl& app, PluginCall& call);
bool handle_event_plugin(Application::Impl& app, PluginCall& call);
bool handle_app_plugin(Application::Impl& app, PluginCall& call);
bool handle_resources_plugin(Application::Impl& app, PluginCall& call);
bool handle_dialog_plugin(Application::Impl& app, PluginCall& call);
bool handle_shell_plugin(Application::Impl& app, PluginCall& call);
bool handle_autostart_plugin(Application::Impl& app, PluginCall& call);
bool handle_updater_plugin(Application::Impl& app, PluginCall& call);

// Native message boxes for the page's alert and confirm; `done` gets whether OK was chosen.
void show_message_box(WebWindow& window, const std::string& text, bool with_cancel,
                      std::function<void(bool)> done);

// Events from any thread wait in one queue that the loop thread flushes once per frame, as one
// JSON batch per page, so the order is kept and a fast sender cannot flood the page.
class EventHub : public EventSink {
  public:
    explicit EventHub(Application::Impl& app) : app_(app) {}
    void emit(std::string_view event, const Json& payload) override;
    // To the pages of one window only.
    void emit_to(std::string_view label, std::string_view event, const Json& payload);
    // A call's answer, after everything queued before it (loop thread).
    void answer(const std::string& label, std::string item);
    void add_native(std::string name, std::function<void(const Json&)> handler);
    // Sends everything queued (loop thread).
    void flush();
    // Drops the queue and accepts nothing more (loop thread, at shutdown).
    void close();

  private:
    void queue(std::string label, std::string item);
    static gboolean on_timer(gpointer data);
    Application::Impl& app_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> queue_;  // target label (empty: all), item
    guint timer_ = 0;
    bool closed_ = false;
    std::mutex native_mutex_;
    std::multimap<std::string, std::function<void(const Json&)>, std::less<>> native_;
};

class WindowOps : public WindowControl {
  public:
    explicit WindowOps(Application::Impl& app) : app_(app) {}
    void hide(std::string_view label) override;
    void show(std::string_view label) override;
    void set_focus(std::string_view label) override;

  private:
    Application::Impl& app_;
};

struct Application::Impl {
    Impl();
    ~Impl();

    Context context;
    Options options;
    std::vector<PluginSpec> plugins;
    SetupStep setup;
    AppState* state = nullptr;
    Runtime* runtime = nullptr;
    CommandDispatcher dispatch;

    WebKitWebContext* web_context = nullptr;
    std::vector<std::unique_ptr<WebWindow>> windows;
    std::unique_ptr<Tray> tray;
    EventHub events{*this};
    WindowOps window_ops{*this};
    std::optional<AppHandle> handle;
    Application* owner = nullptr;

    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
    bool in_loop = false;
    bool started = false;

    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::uint32_t next_resource = 1;
    std::map<std::uint32_t, std::shared_ptr<void>> resources;
    // Set by an installed update: the program to start again once the loop has ended.
    std::optional<std::filesystem::path> restart_program;

    WebWindow* find_window(std::string_view label);
    const PluginSpec* plugin(std::string_view name) const;
    std::vector<std::string> local_origins() const;
    bool is_local_uri(const char* uri) const;
    std::string page_url(const std::string& url) const;
    Result<void> open_window(const WindowSpec& spec);
    void window_destroyed(WebWindow* window);
    void request_exit(int code);
    void handle_page_message(WebWindow& window, JSCValue* value);
    void route_invoke(WebWindow& window, PageMessage message, std::shared_ptr<PageReply> reply);
    Result<void> open_url(const std::string& url);
};

// Runs `task` on the event-loop thread, queued behind every task handed off before it (also when
// called on that thread). Callable from any thread.
void run_on_loop(std::function<void()> task);

}  // namespace kestran::shell
