#pragma once
// Drives commands through the same path the page uses: an invoke built from JSON goes to
// dispatch_command, and the reply, the events sent and the window operations are recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/runtime.h"
#include "lib/app_state.h"
#include "lib/dispatch.h"

namespace kestran::test {

struct RecordedEvent {
    std::string name;
    Json payload;
};

// Records events and window operations in one ordered log ("event:NAME", "window:hide:main").
class Recorder : public EventSink, public WindowControl {
  public:
    void emit(std::string_view event, const Json& payload) override;
    void hide(std::string_view label) override;
    void show(std::string_view label) override;
    void set_focus(std::string_view label) override;
    void restore(std::string_view label) override;

    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    std::vector<std::string> log() const;
    // Waits until an event of that name has been seen `count` times.
    bool wait_for_event(std::string_view name, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> log_;
};

struct CallResult {
    bool known = false;          // dispatch_command's answer
    std::optional<Reply> reply;  // nullopt: never answered (time-out or unknown)

    bool ok() const { return reply && reply->has_value(); }
    const Json& value() const { return reply->value(); }
    const std::string& error() const { return reply->error(); }
};

class Harness {
  public:
    Harness();
    // With a runtime of that shape, such as fewer workers than the machine has cores.
    explicit Harness(Runtime::Options options);
    ~Harness();

    // Dispatches `name` with `args` (a JSON object text, or a value) and waits for its reply.
    CallResult call(const std::string& name, const Json& args = Json::object(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
    CallResult call_bytes(const std::string& name, std::vector<std::uint8_t> bytes);

    Recorder& recorder() { return recorder_; }
    AppState& state() { return state_; }
    Runtime& runtime() { return runtime_; }
    AppHandle& app() { return app_; }

  private:
    CallResult run(Invoke invoke, std::chrono::milliseconds timeout);

    Recorder recorder_;
    AppState state_;
    Runtime runtime_;
    AppHandle app_;
};

}  // namespace kestran::test
