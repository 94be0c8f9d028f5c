// A process of the tests' own that dispatches one command as the launcher does and writes, one
// JSON text a line, every event as it is sent, then the reply:
//   kestran_command_runner NAME ARGS_JSON
// Lines: {"event":NAME,"payload":…}, then {"ok":VALUE} or {"error":TEXT}.

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "platform/windows/win_util.h"
#else
#include <unistd.h>
#endif

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/runtime.h"
#include "lib/app_state.h"
#include "lib/dispatch.h"

namespace {

using kestran::Json;

std::mutex output_mutex;

// Unbuffered, so that a reader sees each line at once and a kill loses nothing written.
void write_line(const Json& value) {
    const std::string line = kestran::json_to_string(value) + "\n";
    std::lock_guard lock(output_mutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
#ifdef _WIN32
        DWORD n = 0;
        if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), p, static_cast<DWORD>(left), &n,
                         nullptr) ||
            n == 0)
            return;
#else
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0) return;
#endif
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The arguments as UTF-8: on Windows from the wide command line, as the code page would lose
// what it cannot show.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(kestran::platform::win::narrow_lossy(wide[i]));
    ::LocalFree(wide);
    return out;
#else
    return {argv, argv + argc};
#endif
}

class Printer : public kestran::EventSink, public kestran::WindowControl {
  public:
    void emit(std::string_view event, const Json& payload) override {
        write_line(Json{{"event", std::string(event)}, {"payload", payload}});
    }
    void hide(std::string_view) override {}
    void show(std::string_view) override {}
    void set_focus(std::string_view) override {}
    void restore(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.size() != 3) return 2;
    Printer printer;
    kestran::Runtime runtime;
    kestran::AppState state;
    kestran::AppHandle app{printer, printer, runtime};

    auto promise = std::make_shared<std::promise<kestran::Reply>>();
    auto future = promise->get_future();
    kestran::Invoke invoke;
    invoke.name = args[1];
    invoke.payload = Json::parse(args[2]);
    invoke.app = &app;
    invoke.state = &state;
    invoke.responder = [promise](kestran::Reply reply) { promise->set_value(std::move(reply)); };
    if (!kestran::dispatch_command(std::move(invoke))) return 3;
    const kestran::Reply reply = future.get();
    write_line(reply ? Json{{"ok", reply.value()}} : Json{{"error", reply.error()}});
    runtime.wait_idle();
    return 0;
}
