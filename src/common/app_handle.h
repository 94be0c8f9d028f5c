#pragma once
// What commands may do to the application besides replying: send events to every web view
// and act on a window. The shell implements both; tests record them.

#include <string>
#include <string_view>

#include "common/json.h"

namespace kestran {

class Runtime;

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Delivers to every web view, then to native listeners of that name. Callable from any thread.
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

class WindowControl {
  public:
    virtual ~WindowControl() = default;
    // Each is a request; results are ignored by every caller. Callable from any thread.
    virtual void hide(std::string_view label) = 0;
    // Makes a hidden window visible; never restores a minimized one.
    virtual void show(std::string_view label) = 0;
    // Only for a window that is visible, not minimized and not already active.
    virtual void set_focus(std::string_view label) = 0;
    // Brings a minimized window back to its size before and to the front; any other is left.
    virtual void restore(std::string_view label) = 0;
};

// The application handle a command receives from the invoking web view.
struct AppHandle {
    EventSink& events;
    WindowControl& windows;
    Runtime& runtime;
};

}  // namespace kestran
