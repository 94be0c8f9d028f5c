#pragma once
// Internal structures of the portable shell, shared by its files. Everything here is touched
// on the loop thread only, unless a member says otherwise.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/channel.h"
#include "shell/shell.h"

namespace kestran::shell {

// Answers one page call. Thread-safe and one-shot. The answer travels in the same queue as the
// events, so the page sees every event sent before it first; an answer that arrives after the
// application or the page is gone is dropped.
class PageReply : public std::enable_shared_from_this<PageReply> {
  public:
    PageReply(Application::Impl& app, std::string label, std::string page, Json id);
    void send(Reply reply);

  private:
    Application::Impl* app_;
    std::shared_ptr<EventLoop> loop_;
    std::weak_ptr<bool> alive_;
    std::string label_;
    std::string page_;
    Json id_;
    std::atomic<bool> sent_{false};
};

// A window as the core keeps it: its record, its channel key and the backend's window.
struct WebWindow {
    WindowSpec spec;
    std::string key;  // the channel key of this window's pages
    std::unique_ptr<NativeWindow> native;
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

// Runs `task` on the loop thread, queued behind every task handed off before it (also when
// called on that thread). Callable from any thread.
void run_on_loop(EventLoop& loop, std::function<void()> task);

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

// Events from any thread wait in one queue that the loop thread flushes once per frame, as one
// JSON batch per page, so the order is kept and a fast sender cannot flood the page.
class EventHub : public EventSink {
  public:
    explicit EventHub(Application::Impl& app) : app_(app) {}
    // Once the loop exists, before any event (loop thread).
    void attach(std::shared_ptr<EventLoop> loop, std::weak_ptr<bool> alive);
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
    Application::Impl& app_;
    std::shared_ptr<EventLoop> loop_;
    std::weak_ptr<bool> alive_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> queue_;  // target label (empty: all), item
    // Bumped by every flush, so a frame timer armed before it finds its turn taken.
    std::uint64_t frame_ = 0;
    bool timer_armed_ = false;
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
    void restore(std::string_view label) override;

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

    std::unique_ptr<Backend> backend;
    std::string asset_origin;  // the backend's, kept past its end
    std::vector<std::unique_ptr<WebWindow>> windows;
    std::unique_ptr<TrayIcon> tray;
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

    std::shared_ptr<EventLoop> loop;

    WebWindow* find_window(std::string_view label);
    const PluginSpec* plugin(std::string_view name) const;
    std::vector<std::string> local_origins() const;
    bool is_local_url(std::string_view url) const;
    std::string page_url(const std::string& url) const;
    Result<void> open_window(const WindowSpec& spec);
    void window_destroyed(WebWindow* window);
    void request_exit(int code);
    void handle_page_message(WebWindow& window, std::string text, const MessageSource& source);
    void route_invoke(WebWindow& window, PageMessage message, std::shared_ptr<PageReply> reply);
    void message_box(WebWindow& window, const std::string& text, bool with_cancel,
                     std::function<void(bool)> done);
    Result<void> open_url(const std::string& url);
    AutostartEntry autostart_entry() const;
};

}  // namespace kestran::shell
