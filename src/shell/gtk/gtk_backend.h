/*
 * Declares the GTK classes behind the shell's abstract loop, web view and window interfaces. A
 * window is obtained through a factory whose Result can carry a failure, and it holds its web view
 * wrapper by value, so a reference from view() must not outlive the window. GTK and WebKit report
 * back through static handlers. The loop object remembers one thread, against which callers can
 * check where they are running.
 */
#pragma once
// The GTK 3 + WebKitGTK 4.1 backend's classes, shared by its files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <thread>

#include "shell/backend.h"

namespace kestran::shell::gtk {

// GLib's default main context, owned by the thread that created the backend.
class GtkLoop : public EventLoop {
  public:
    // Records the constructing thread, so the object has to be built on the thread that will run
    // the loop; otherwise on_loop_thread() answers for the wrong one.
    GtkLoop() : thread_(std::this_thread::get_id()) {}
    void run() override;
    void quit() override;
    void post(std::function<void()> task) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    bool on_loop_thread() const override { return std::this_thread::get_id() == thread_; }

  private:
    std::thread::id thread_;
};

// Wraps a view through a plain pointer. The wrapper declares no destructor and its constructor
// takes no reference, so destroying it leaves the widget alone.
class GtkWebView : public WebView {
  public:
    explicit GtkWebView(WebKitWebView* view) : view_(view) {}
    void load(const std::string& url) override;
    std::string url() const override;
    void evaluate(const std::string& script) override;
    void call_async(const std::string& body, std::function<void(Result<Json>)> done) override;
    void snapshot(std::function<void(Result<std::vector<std::uint8_t>>)> done) override;
    WebKitWebView* widget() const { return view_; }

  private:
    WebKitWebView* view_;
};

class GtkNativeWindow : public NativeWindow {
  public:
    // The constructor is private, which makes this the way in for other code, and a failure to
    // build the window comes back in the Result instead of as a half-built object.
    static Result<std::unique_ptr<GtkNativeWindow>> create(WebKitWebContext* context,
                                                           bool automation,
                                                           const WindowSetup& setup,
                                                           WindowEvents events);
    ~GtkNativeWindow() override;

    WebView& view() override { return view_; }
    void minimize() override;
    void toggle_maximize() override;
    void close() override;
    void start_dragging() override;
    void hide() override;
    void show() override;
    void set_focus() override;
    void restore() override;

    std::string title() const override;
    double scale_factor() const override;
    Size inner_size() const override;
    Size outer_size() const override;
    Position inner_position() const override;
    Position outer_position() const override;
    WindowState state() const override;
    std::optional<Monitor> current_monitor() const override;
    std::optional<Monitor> monitor_at(Position point) const override;
    Position cursor_position() const override;

    GtkWindow* window() const { return window_; }

  private:
    GtkNativeWindow(GtkWindow* window, WebKitWebView* view, WindowEvents events);
    // Static because GLib signals call plain C functions; the trailing data pointer is what can
    // carry an object into them.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    static gboolean on_button_press(GtkWidget*, GdkEvent* event, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);

    GtkWindow* window_;
    GtkWebView view_;
    WindowEvents events_;
    WebKitUserContentManager* content_ = nullptr;
    GdkEvent* last_press_ = nullptr;  // the view's last button press, for start_dragging
    bool destroying_ = false;
};

// A monitor in physical pixels.
std::optional<Monitor> monitor_of(GdkMonitor* monitor);

}  // namespace kestran::shell::gtk
