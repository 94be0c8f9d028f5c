#pragma once
// The page of one window on Windows: a WebView2 controller over the window's client area, the
// embedded assets served at the backend's origin from memory, and the page channel through
// postMessage / WebMessageReceived and ExecuteScript.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"

namespace kestran::shell::win32 {

struct HostSetup {
    std::string url;             // loaded once the start-up script is in place
    std::string startup_script;  // before every document's own scripts
    std::string origin;          // served from `serve_asset`, e.g. "http://kestran.localhost"
    bool automation = false;     // developer tools only then
    std::wstring user_data_folder;
    std::function<std::optional<Asset>(std::string_view url)> serve_asset;
    std::function<void(std::string text, MessageSource source)> message;
    std::function<void(const std::string& url)> open_url;
    // The runtime is missing, failed to start, or its browser process went away twice: the page
    // is gone for good; `reason` says why.
    std::function<void(const std::string& reason)> failed;
    // Runs a task on the loop thread after the current callback has returned.
    std::function<void(std::function<void()>)> post;
};

class WebView2Host : public WebView {
  public:
    // Starts creating the runtime's objects; a failure (also at once) goes to setup.failed.
    static std::unique_ptr<WebView2Host> start(HWND parent, HostSetup setup);
    ~WebView2Host() override;

    // The client area changed size (or DPI): the page follows it.
    void resize();

    void load(const std::string& url) override;
    std::string url() const override;
    void evaluate(const std::string& script) override;
    void call_async(const std::string& body, std::function<void(Result<Json>)> done) override;
    void snapshot(std::function<void(Result<std::vector<std::uint8_t>>)> done) override;

    struct State;

  private:
    explicit WebView2Host(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace kestran::shell::win32
