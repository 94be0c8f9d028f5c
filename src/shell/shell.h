#pragma once
// The desktop web-view application shell: windows with the system web view, the embedded
// assets behind an internal scheme, the page channel (invoke and events), the capability check
// of the shell's own operations, plug-ins and the tray, on top of a platform's backend
// (backend.h; gtk/ is the GTK one).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "common/invoke.h"
#include "common/json.h"
#include "common/result.h"
#include "config/generated_context.h"
#include "shell/backend.h"
#include "shell/tray.h"

namespace kestran {
class AppState;
class Runtime;
}  // namespace kestran

namespace kestran::shell {

// Answers a request path ("/index.html"); nothing means 404 with no body.
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// The capability check of one "plugin:GROUP|OP" call: the key as sent, the calling window's
// label, and whether the call comes from the embedded content.
using AclCheck =
    std::function<bool(std::string_view key, std::string_view window_label, bool local_origin)>;

// The application's command dispatcher: true when it knew the name (it then settles the invoke).
using CommandDispatcher = std::function<bool(Invoke invoke)>;

// Opens an address with the system's default handler.
using UrlOpener = std::function<Result<void>(const std::string& url)>;

using Icon = kestran::RgbaImage;

struct AppInfo {
    std::string name;          // "KESTRAN Launcher"
    std::string version;       // "0.1.4"
    std::string identifier;    // reverse-domain, names the data folder
    std::string package_name;  // names the autostart entry
    std::string description;
    std::string authors;
};

// What the shell takes from the generated application context.
struct Context {
    AppInfo app;
    std::vector<WindowSpec> windows;
    AssetSource assets;
    AclCheck acl;
    std::optional<Icon> window_icon;
    Json plugin_settings = Json::object();  // plug-in name -> its settings
    std::string dev_url;                    // non-empty: pages load from this origin instead
};

// A plug-in service by name ("dialog", "shell", "updater", "autostart") with its start-up
// configuration; registering a name again replaces the earlier one.
struct PluginSpec {
    std::string name;
    Json config = Json::object();
};

PluginSpec dialog_plugin();
PluginSpec shell_plugin();
PluginSpec updater_plugin(Json settings);
// The autostart entry starts the program with these arguments.
PluginSpec autostart_plugin(std::vector<std::string> args);

struct Options {
    bool automation = false;                  // let WebKitWebDriver drive the windows
    std::filesystem::path data_dir;           // empty: <user data folder>/<identifier>/webview
    std::filesystem::path cache_dir;          // empty: <user cache folder>/<identifier>/webview
    UrlOpener open_url;                       // empty: the desktop's default handler
    std::filesystem::path autostart_dir;      // empty: <user config folder>/autostart
    std::filesystem::path update_executable;  // empty: the running program, which updates replace
    // The program's own arguments (argv[1..]): an update's installer starts it again with them.
    std::vector<std::string> arguments;
};

// The shell's view of the generated application context: its window records, its assets
// (served with the MIME type of their extension), its capability table and identity.
Context context_from(const GeneratedContext& generated);

class Application;
using SetupStep = std::function<Result<void>(Application& app)>;

class Builder {
  public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    Builder& plugin(PluginSpec spec);
    Builder& setup(SetupStep step);
    Builder& manage(AppState& state);
    Builder& dispatcher(CommandDispatcher dispatch);
    Builder& runtime(Runtime& runtime);
    Builder& options(Options options);

    // Initialises the toolkit and the web context; the windows open when the loop starts.
    Result<std::unique_ptr<Application>> build(Context context);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class Application {
  public:
    struct Impl;
    explicit Application(std::unique_ptr<Impl> impl);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the windows created at start, runs the setup step, then runs the event loop on the
    // calling thread until exit() or the last window closes. Fails when a window cannot be opened
    // or the setup step fails.
    Result<int> run();
    // The part of run() before the loop, for callers that drive the loop themselves.
    Result<void> start();
    // Ends the loop with this code. Callable from any thread.
    void exit(int code);
    // The code once exit was asked for (also by closing the last window).
    std::optional<int> exit_code() const;
    // After an update was installed with a restart: the program to run again with the same
    // arguments once the loop has ended.
    std::optional<std::filesystem::path> restart_program() const;

    Result<void> open_window(const WindowSpec& spec);
    bool has_window(std::string_view label) const;

    EventSink& events();
    WindowControl& windows();
    AppHandle& handle();
    const AppInfo& info() const;
    // The icon of windows given none of their own.
    const std::optional<Icon>& window_icon() const;

    // Native listeners receive every event emitted under that name, on the emitting thread.
    void listen(std::string name, std::function<void(const Json& payload)> handler);

    // Runs `script` as the body of an async function in the window's page; `done` gets the value
    // it resolves to as JSON, or the rejection's text, on the event-loop thread.
    void evaluate(std::string_view label, std::string script,
                  std::function<void(Result<Json>)> done);
    // A PNG of the window's visible page.
    void snapshot(std::string_view label,
                  std::function<void(Result<std::vector<std::uint8_t>>)> done);

    Result<void> add_tray(TraySpec spec);

    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestran::shell
