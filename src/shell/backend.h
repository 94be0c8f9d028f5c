#pragma once
// What one platform's toolkit and web view give the portable shell. The core (Builder,
// Application, the page channel, the event hub, the plug-in groups) is written against these
// classes only; gtk/ implements them for GTK 3 + WebKitGTK, and a new platform implements them
// and create_backend() and nothing else.
//
// Threads: every call here is made on the loop thread (the thread that created the backend),
// except EventLoop::post and EventLoop::post_after, which any thread may call. Every callback
// the backend makes runs on the loop thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "config/generated_context.h"
#include "shell/tray.h"

namespace kestran::shell {

// Window "main" and any other window, as the application configuration describes them.
using WindowSpec = kestran::WindowSpec;

// The scheme and origin the GTK backend serves the embedded pages from; each backend names its
// own (Backend::asset_origin).
inline constexpr std::string_view ASSET_SCHEME = "kestran";
inline constexpr std::string_view ASSET_ORIGIN = "kestran://localhost";

struct Asset {
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
};

class EventLoop {
  public:
    virtual ~EventLoop() = default;
    // Runs the loop on the loop thread until quit().
    virtual void run() = 0;
    // Makes run() return once the current task is done (loop thread).
    virtual void quit() = 0;
    // Queues `task` to run on the loop thread. Tasks posted from one thread run in the order
    // they were posted, also when the loop is not running yet; the task never runs inside this
    // call, from whatever thread it comes (on the loop thread too it runs later).
    virtual void post(std::function<void()> task) = 0;
    // The frame timer: like post, but the task runs no earlier than `delay` from now.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Whether the caller is on the loop thread.
    virtual bool on_loop_thread() const = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct Position {
    int x = 0;
    int y = 0;
};

// Physical pixels throughout, as the page's window queries answer them.
struct Monitor {
    std::optional<std::string> name;
    Size size;
    Position position;
    Size work_size;
    Position work_position;
    double scale_factor = 1;
};

struct WindowState {
    bool focused = false;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool decorated = true;
    bool resizable = true;
    bool closable = true;
    bool enabled = true;
};

// The sending side of one page message, as far as the backend knows it.
struct MessageSource {
    std::string url;         // the sending document's address (the view's, if no better)
    bool main_frame = true;  // false when the backend knows it came from a sub-frame
};

// The web view inside a native window.
class WebView {
  public:
    virtual ~WebView() = default;
    virtual void load(const std::string& url) = 0;
    // The address of the document shown now; empty before the first load.
    virtual std::string url() const = 0;
    // Runs a script in the top frame, ignoring its value.
    virtual void evaluate(const std::string& script) = 0;
    // Runs `body` as the body of an async function; `done` gets the value it resolves to as
    // JSON (null for undefined) or the error's text.
    virtual void call_async(const std::string& body, std::function<void(Result<Json>)> done) = 0;
    // A PNG of the visible page.
    virtual void snapshot(std::function<void(Result<std::vector<std::uint8_t>>)> done) = 0;
};

// One top-level window holding one web view. Destroying the object destroys the native window
// without calling WindowEvents::destroyed.
class NativeWindow {
  public:
    virtual ~NativeWindow() = default;
    virtual WebView& view() = 0;

    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    // As the title bar's close button: the window goes, and destroyed() follows.
    virtual void close() = 0;
    // Moves the window with the pointer, only while the press that asked is still down.
    virtual void start_dragging() = 0;
    virtual void hide() = 0;
    // Maps a hidden window; never restores a minimized one.
    virtual void show() = 0;
    // Only for a window that is visible, not minimized and not already active.
    virtual void set_focus() = 0;
    // Un-minimizes a minimized window and brings it to the front; others stay as they are.
    virtual void restore() = 0;

    virtual std::string title() const = 0;
    virtual double scale_factor() const = 0;
    virtual Size inner_size() const = 0;
    virtual Size outer_size() const = 0;
    virtual Position inner_position() const = 0;
    virtual Position outer_position() const = 0;
    virtual WindowState state() const = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;
    // The monitor under a point and the pointer's place, in physical pixels at this window's
    // scale.
    virtual std::optional<Monitor> monitor_at(Position point) const = 0;
    virtual Position cursor_position() const = 0;
};

// What the core learns from a window; each runs on the loop thread.
struct WindowEvents {
    // A message a page posted through the channel function (see post_message_function).
    std::function<void(std::string text, MessageSource source)> message;
    // The native window went away by itself (closed by the user or by close()). The core
    // drops its NativeWindow object inside this call.
    std::function<void()> destroyed;
};

struct WindowSetup {
    WindowSpec spec;
    std::string url;             // the page to load first
    std::string startup_script;  // injected before the page's own, in the top frame
    const RgbaImage* icon = nullptr;
};

enum class FileDialogKind { Open, OpenFolder, Save };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogSpec {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    bool multiple = false;     // Open only
    std::string default_path;  // a folder to start in, or (Save) a file name to suggest
    std::vector<FileFilter> filters;
};

// Where the program's log-on entry is kept (the XDG autostart folder, a Run key …).
struct AutostartEntry {
    std::string name;                // the application's display name
    std::string id;                  // names the entry
    std::vector<std::string> args;   // the program's arguments when started at log-on
    std::filesystem::path location;  // empty: the platform's own place
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
};

struct BackendConfig {
    std::string app_name;
    std::string app_version;
    std::string identifier;           // names the web view's data folders
    std::filesystem::path data_dir;   // empty: the platform's user data folder
    std::filesystem::path cache_dir;  // empty: the platform's user cache folder
    bool automation = false;          // let the platform's web driver drive the windows
    // Answers a request under asset_origin() by its full address; nothing: 404.
    std::function<std::optional<Asset>(std::string_view url)> serve_asset;
    // Automation: the window a driver's session takes (the core may open it first).
    std::function<NativeWindow*()> automation_window;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Shared: a worker that posts after the application has gone still reaches a live loop
    // object (its task then finds the application gone and does nothing).
    virtual std::shared_ptr<EventLoop> loop() = 0;

    // The origin the embedded pages are served from (no trailing slash); the core's origin
    // checks and start addresses use it.
    virtual std::string asset_origin() const = 0;

    // A JavaScript expression the start-up script evaluates once: a function that takes the
    // message text and sends it to WindowEvents::message (it may return a promise that
    // rejects when sending fails), or null when the channel is not available in this page.
    virtual std::string post_message_function() const = 0;
    virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowSetup& setup,
                                                                WindowEvents events) = 0;

    // Screen queries of the window group.
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual bool prefers_dark_theme() const = 0;

    // Modal to `parent`; `done` gets whether OK was chosen.
    virtual void message_box(NativeWindow& parent, const std::string& title,
                             const std::string& text, bool with_cancel,
                             std::function<void(bool)> done) = 0;
    // Modal to `parent`; `done` gets the chosen paths, or nothing when cancelled.
    virtual void file_dialog(NativeWindow& parent, const FileDialogSpec& spec,
                             std::function<void(std::optional<std::vector<std::string>>)> done) = 0;

    virtual Result<std::unique_ptr<TrayIcon>> create_tray(TraySpec spec) = 0;
    // With the system's default handler.
    virtual Result<void> open_url(const std::string& url) = 0;

    virtual bool autostart_enabled(const AutostartEntry& entry) = 0;
    virtual Result<void> enable_autostart(const AutostartEntry& entry) = 0;
    virtual Result<void> disable_autostart(const AutostartEntry& entry) = 0;
};

// The platform's backend; fails when there is no display to open windows on.
Result<std::unique_ptr<Backend>> create_backend(BackendConfig config);

}  // namespace kestran::shell
