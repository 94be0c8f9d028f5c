// The Windows backend of the shell, made of the Win32 pieces beside it; the page is a WebView2
// host whose runtime is loaded at run time (webview2_host.*). Without a usable runtime a window
// shows a native notice with a button to the runtime's download page.

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <cstdio>
#include <cstdlib>

#include "shell/backend.h"
#include "shell/win32/dialogs.h"
#include "shell/win32/message_loop.h"
#include "shell/win32/notify_icon.h"
#include "shell/win32/open_url.h"
#include "shell/win32/run_key.h"
#include "shell/win32/runtime_search.h"
#include "shell/win32/webview2_host.h"
#include "shell/win32/window.h"

namespace kestran::shell {

namespace {

// Plain HTTP under a name that never leaves the machine: no scheme to register, and the page's
// web storage belongs to this origin across runs.
constexpr const char* kAssetOrigin = "http://kestran.localhost";
// Serves twice: as the text in the window and, followed by the reason, as the line on standard
// error.
constexpr const char* kRuntimeNeeded =
    "The Microsoft Edge WebView2 Runtime is needed to show this window.";
constexpr const char* kRuntimeDownload = "Get the WebView2 Runtime";
constexpr const char* kRuntimePage = "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr const char* kNoWebViewError = "the web view is not available";

// Splits the message loop in two: loop_ owns it and can be dropped by close(), while handle_ stays
// usable for posting as long as any holder keeps this object.
class Loop : public EventLoop {
  public:
    // The handle is read before the loop is moved away only because handle_ is declared before
    // loop_; members initialise in declaration order. With the two swapped, loop->handle() would
    // go through a null pointer.
    explicit Loop(std::unique_ptr<win32::MessageLoop> loop)
        : handle_(loop->handle()), loop_(std::move(loop)) {}
    void run() override {
        // After close() there is no loop left, so run() and quit() do nothing.
        if (loop_) loop_->run();
    }
    void quit() override {
        if (loop_) loop_->quit();
    }
    // Posts through the handle, never through loop_, so a worker's post does not touch the pointer
    // that close() resets.
    void post(std::function<void()> task) override { handle_.post(std::move(task)); }
    void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        handle_.post_after(delay, std::move(task));
    }
    bool on_loop_thread() const override { return ::GetCurrentThreadId() == thread_; }
    // Loop thread, as the backend goes: later posts from workers are dropped.
    void close() { loop_.reset(); }

  private:
    win32::LoopHandle handle_;
    std::unique_ptr<win32::MessageLoop> loop_;
    // The constructing thread counts as the loop thread, so a Loop must be built on the thread
    // that will run it.
    DWORD thread_ = ::GetCurrentThreadId();
};

// The page of a window that has no working web view. It remembers the address so url() still
// answers, ignores scripts, and fails the two calls that take a callback at once, before they
// return.
class NoWebView : public WebView {
  public:
    void load(const std::string& url) override { url_ = url; }
    std::string url() const override { return url_; }
    void evaluate(const std::string&) override {}
    void call_async(const std::string&, std::function<void(Result<Json>)> done) override {
        done(fail(kNoWebViewError));
    }
    void snapshot(std::function<void(Result<std::vector<std::uint8_t>>)> done) override {
        done(fail(kNoWebViewError));
    }

  private:
    std::string url_;
};

// Joins a native window with the web view host inside it. The window is attached first and must be
// there before the forwarding methods are used; the host follows later and may be absent.
class Window : public NativeWindow {
  public:
    Window() = default;
    void attach(std::unique_ptr<win32::Window> window) { window_ = std::move(window); }
    void attach(std::unique_ptr<win32::WebView2Host> host) { host_ = std::move(host); }
    win32::Window& native() { return *window_; }
    HWND hwnd() const { return window_->hwnd(); }
    // The resize callback is wired up when the native window is created, before a host is
    // attached, hence the check.
    void resized() {
        if (host_) host_->resize();
    }
    // The page is gone for good: the notice takes its place (after the runtime's callback).
    void lost_page() { page_lost_ = true; }
    bool page_lost() const { return page_lost_; }

    // Gives the host's page while it is usable, otherwise the empty one. The answer can change
    // when the page is lost, so ask again instead of keeping the reference.
    WebView& view() override {
        if (host_ && !page_lost_) return *host_;
        return view_;
    }
    void minimize() override { window_->minimize(); }
    void toggle_maximize() override { window_->toggle_maximize(); }
    void close() override { window_->close(); }
    void start_dragging() override { window_->start_dragging(); }
    void hide() override { window_->hide(); }
    void show() override { window_->show(); }
    void set_focus() override { window_->set_focus(); }
    void restore() override { window_->restore(); }
    std::string title() const override { return window_->title(); }
    double scale_factor() const override { return window_->scale_factor(); }
    Size inner_size() const override { return window_->inner_size(); }
    Size outer_size() const override { return window_->outer_size(); }
    Position inner_position() const override { return window_->inner_position(); }
    Position outer_position() const override { return window_->outer_position(); }
    WindowState state() const override { return window_->state(); }
    std::optional<Monitor> current_monitor() const override { return window_->current_monitor(); }
    std::optional<Monitor> monitor_at(Position point) const override {
        return win32::monitor_at(point);
    }
    Position cursor_position() const override { return win32::cursor_position(); }

  private:
    // Members are destroyed in reverse order, so the host goes before the window whose handle it
    // was started with. Keep window_ declared above host_.
    std::unique_ptr<win32::Window> window_;
    std::unique_ptr<win32::WebView2Host> host_;
    NoWebView view_;
    bool page_lost_ = false;
};

class Tray : public TrayIcon {
  public:
    explicit Tray(std::unique_ptr<win32::NotifyIcon> icon) : icon_(std::move(icon)) {}

  private:
    std::unique_ptr<win32::NotifyIcon> icon_;
};

// The cast is unchecked: the window must be one that this backend's create_window made.
HWND owner_of(NativeWindow& window) {
    return static_cast<Window&>(window).hwnd();
}

std::wstring run_key_of(const AutostartEntry& entry) {
    return entry.location.empty() ? std::wstring(win32::RUN_KEY) : entry.location.wstring();
}

// The id wins over the name. Querying, enabling and disabling autostart all use this and
// run_key_of, so they address the same registry value.
std::string value_name_of(const AutostartEntry& entry) {
    return entry.id.empty() ? entry.name : entry.id;
}

class Win32Backend : public Backend {
  public:
    Win32Backend(BackendConfig config, std::shared_ptr<Loop> loop, bool com)
        : config_(std::move(config)), loop_(std::move(loop)), com_(com) {}
    // Host callbacks may still share the Loop, so releasing loop_ might not end it; close() drops
    // the message loop explicitly, before COM is left. CoUninitialize runs only to balance an
    // initialisation that succeeded.
    ~Win32Backend() override {
        loop_->close();
        if (com_) ::CoUninitialize();
    }

    std::shared_ptr<EventLoop> loop() override { return loop_; }

    std::string asset_origin() const override { return kAssetOrigin; }

    std::string post_message_function() const override {
        return "(text) => window.chrome.webview.postMessage(text)";
    }

    // Fails only when the native window cannot be created. Trouble with the web view arrives later
    // or during the start through host.failed, and leaves an open window with the notice.
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowSetup& setup,
                                                        WindowEvents events) override {
        auto native = std::make_unique<Window>();
        // The callbacks below keep this raw pointer. It stays valid when the unique_ptr is moved
        // out to the caller, since the object itself does not move, but not beyond the window's
        // life.
        Window* self = native.get();
        auto window = win32::Window::create(
            setup.spec,
            {.destroyed = std::move(events.destroyed), .resized = [self] { self->resized(); }},
            win32::ForegroundSwitch{});
        if (!window) return fail(window.error());
        native->attach(std::move(*window));
        // No host is attached yet, so this only records the address in the empty page, and url()
        // has an answer meanwhile.
        native->view().load(setup.url);

        win32::HostSetup host;
        host.url = setup.url;
        host.startup_script = setup.startup_script;
        host.origin = kAssetOrigin;
        host.automation = config_.automation;
        host.user_data_folder = user_data_folder();
        host.serve_asset = config_.serve_asset;
        host.message = std::move(events.message);
        host.open_url = [this](const std::string& url) { (void)open_url(url); };
        // Holds the loop itself rather than the backend, so a late post is still valid after the
        // backend is gone and is then dropped.
        host.post = [loop = loop_](std::function<void()> task) { loop->post(std::move(task)); };
        host.failed = [this, self, url = setup.url](const std::string& reason) {
            // Must come first: it makes view() return the empty page, which then records the
            // address. The other way round, load() would go to the failed host.
            self->lost_page();
            self->view().load(url);
            show_runtime_needed(*self, reason);
        };
        native->attach(win32::WebView2Host::start(native->hwnd(), std::move(host)));
        return std::unique_ptr<NativeWindow>(std::move(native));
    }

    std::vector<Monitor> monitors() const override { return win32::all_monitors(); }
    std::optional<Monitor> primary_monitor() const override { return win32::primary_monitor(); }

    bool prefers_dark_theme() const override {
        // A missing or unreadable value counts as light. A stored 0 answers true and a stored 1
        // answers false.
        DWORD light = 1;
        DWORD size = sizeof(light);
        if (::RegGetValueW(HKEY_CURRENT_USER,
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                           &size) != ERROR_SUCCESS)
            return false;
        return light == 0;
    }

    // Both dialogs run from a task of their own, so the caller's handler has returned first.
    void message_box(NativeWindow& parent, const std::string& title, const std::string& text,
                     bool with_cancel, std::function<void(bool)> done) override {
        // Keeps the handle, not the reference, because the window may be destroyed before the task
        // runs. IsWindow then turns a dead owner into none, and the dialog still opens.
        HWND owner = owner_of(parent);
        loop_->post([owner, title, text, with_cancel, done = std::move(done)] {
            done(win32::message_box(::IsWindow(owner) ? owner : nullptr, title, text, with_cancel));
        });
    }

    void file_dialog(NativeWindow& parent, const FileDialogSpec& spec,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override {
        HWND owner = owner_of(parent);
        loop_->post([owner, spec, done = std::move(done)] {
            auto chosen = win32::file_dialog(::IsWindow(owner) ? owner : nullptr, spec);
            // A dialog that fails reaches the caller as nullopt, without its error text.
            done(chosen ? std::move(*chosen) : std::nullopt);
        });
    }

    Result<std::unique_ptr<TrayIcon>> create_tray(TraySpec spec) override {
        auto icon = win32::NotifyIcon::create(std::move(spec));
        if (!icon) return fail(icon.error());
        return std::unique_ptr<TrayIcon>(std::make_unique<Tray>(std::move(*icon)));
    }

    Result<void> open_url(const std::string& url) override { return win32::open_url(url); }

    bool autostart_enabled(const AutostartEntry& entry) override {
        // Only the value's presence counts; its command line is not compared with the present
        // program or arguments.
        return win32::read_run_value(value_name_of(entry), run_key_of(entry)).has_value();
    }

    Result<void> enable_autostart(const AutostartEntry& entry) override {
        // GetModuleFileNameW cuts a path that does not fit and returns the buffer size, so only a
        // smaller length proves it complete. MAX_PATH is 260: a path of 300 characters first
        // returns 260, the buffer doubles to 520, the next call returns 300, and the string is
        // trimmed to that.
        std::wstring program(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
            if (length == 0) return fail(win32::system_error_text(::GetLastError()));
            if (length < program.size()) {
                program.resize(length);
                break;
            }
            program.resize(program.size() * 2);
        }
        auto text = win32::run_value_text(win32::narrow(program), entry.args);
        if (!text) return fail("the program's path cannot be written as a command line");
        return win32::write_run_value(value_name_of(entry), *text, run_key_of(entry));
    }

    Result<void> disable_autostart(const AutostartEntry& entry) override {
        return win32::delete_run_value(value_name_of(entry), run_key_of(entry));
    }

  private:
    std::wstring user_data_folder() const {
        // A configured folder is used as it is. Otherwise the folder is derived from LOCALAPPDATA
        // and the identifier, with the current directory as base when the variable is unset.
        if (!config_.data_dir.empty()) return config_.data_dir.wstring();
        const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
        return win32::widen(win32::user_data_folder(local ? win32::narrow(local) : std::string("."),
                                                    config_.identifier));
    }

    // Once per process on standard error, in every window that lost its page.
    void show_runtime_needed(Window& window, const std::string& reason) {
        window.native().set_text(kRuntimeNeeded);
        // The button's action keeps a pointer to the backend, which must therefore outlive the
        // window.
        window.native().set_action(kRuntimeDownload, [this] { (void)open_url(kRuntimePage); });
        if (told_) return;
        told_ = true;
        std::fprintf(stderr, "kestran-launcher: %s (%s)\n", kRuntimeNeeded, reason.c_str());
        std::fflush(stderr);
    }

    BackendConfig config_;
    std::shared_ptr<Loop> loop_;
    bool com_;
    bool told_ = false;
};

}  // namespace

// Call this on the thread that will run the loop: the COM apartment belongs to the calling thread,
// and Loop records that thread as its own.
Result<std::unique_ptr<Backend>> create_backend(BackendConfig config) {
    // Sizes follow each monitor's own scale; without this Windows stretches the window's bitmap.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The dialogs (and a web view) need a single-threaded apartment on the loop thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto loop = win32::MessageLoop::create();
    if (!loop) {
        // No backend will exist to balance the initialisation, so it is undone here. A failed
        // CoInitializeEx does not stop the start-up; it is only passed on, so that the destructor
        // skips its CoUninitialize.
        if (SUCCEEDED(com)) ::CoUninitialize();
        return fail(loop.error());
    }
    return std::unique_ptr<Backend>(std::make_unique<Win32Backend>(
        std::move(config), std::make_shared<Loop>(std::move(*loop)), SUCCEEDED(com)));
}

}  // namespace kestran::shell
