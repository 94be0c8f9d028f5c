/*
 * Runs a complete shell inside the test process and lets a test talk to its pages by script.
 * start_shell assembles the context, options, plug-ins and a dispatcher, where test_dispatch
 * answers four commands of its own and passes other names on to dispatch_command. No background
 * loop runs here: pump_until turns the default GLib context on the calling thread, and script
 * answers, page loads and the pause after shutdown are waited for through it. Members such as
 * windows_, setup_ and updater_settings_ must be set before start_shell, which reads them while
 * building.
 */
#include "shell_fixture.h"

#include <thread>

#include "config/permission_table.h"
#include "lib/dispatch.h"
#include "shell/channel.h"

namespace kestran::test {

namespace {

// Test commands in front of the real table: an echo, a failure, an async echo and an event
// burst from a worker thread.
bool test_dispatch(Invoke invoke) {
    // A bytes payload becomes null here, so test_echo answers null for it; the commands that read
    // members need an object.
    const Json args = std::holds_alternative<Json>(invoke.payload) ? std::get<Json>(invoke.payload)
                                                                   : Json(nullptr);
    if (invoke.name == "test_echo") {
        invoke_respond(invoke, args);
        return true;
    }
    if (invoke.name == "test_fail") {
        invoke_respond(invoke, fail(args.value("text", std::string("failed"))));
        return true;
    }
    if (invoke.name == "test_async_echo") {
        // The call moves into shared ownership because the reply is sent from the runtime after
        // this function may have returned. The args were copied out above, before the move.
        auto owned = std::make_shared<Invoke>(std::move(invoke));
        owned->app->runtime.spawn([owned, args] {
            Runtime::sleep(std::chrono::milliseconds(20));
            invoke_respond(*owned, args);
        });
        return true;
    }
    if (invoke.name == "test_emit") {
        auto owned = std::make_shared<Invoke>(std::move(invoke));
        const std::uint64_t count = args.value("count", std::uint64_t(0));
        const std::string event = args.value("event", std::string("tick"));
        owned->app->runtime.spawn([owned, count, event] {
            // The events go out before the reply and from the same task; the order tests rely on
            // that. The payload is the index, so a count of 3 sends 0, 1 and 2.
            for (std::uint64_t i = 0; i < count; ++i) owned->app->events.emit(event, Json(i));
            invoke_respond(*owned, Json(count));
        });
        return true;
    }
    return dispatch_command(std::move(invoke));
}

}  // namespace

const AssetTable& shell_pages();

// The condition is tested before the clock, so one that already holds succeeds with a zero
// time-out as well. It may pump the loop itself, as wait_for_page does, and a slow condition can
// then overrun the deadline.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The iteration does not block, so the deadline is looked at even when no event comes; the
        // short sleep keeps an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    // The clock is the condition and the doubled limit is just a backstop: for 200 ms the wait
    // ends shortly after 200, well before 400.
    pump_until([&] { return std::chrono::steady_clock::now() > until; }, duration * 2);
}

// The process id keeps test programs running side by side apart. Asking for the same name again
// wipes the folder, so a test that restarts on old data must keep the path.
std::filesystem::path fresh_dir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kestran-shell-test-" + std::to_string(getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

Runtime& ShellFixture::runtime() {
    // Created on first use and kept until the process ends, so repeated starts share one runtime.
    static Runtime* runtime = new Runtime();
    return *runtime;
}

void ShellFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    autostart_dir_ = fresh_dir(std::string(info->name()) + "-autostart");
    shell::WindowSpec main;
    main.title = "shell test";
    windows_ = {main};
}

void ShellFixture::TearDown() {
    stop_shell();
}

void ShellFixture::start_shell(std::filesystem::path data_dir) {
    if (data_dir.empty()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        data_dir = fresh_dir(std::string(info->name()) + "-data");
    }
    data_dir_ = data_dir;

    shell::Context context;
    context.app = {"Shell Test", "0.1.4", "com.example.shelltest", "shell-test", "", ""};
    context.windows = windows_;
    context.assets = [](std::string_view path) -> std::optional<shell::Asset> {
        auto bytes = shell_pages().get(path);
        if (!bytes) return std::nullopt;
        return shell::Asset{std::vector<std::uint8_t>(bytes->begin(), bytes->end()),
                            shell::mime_type_for_path(path)};
    };
    // Shared ownership keeps the table alive inside the callback after start_shell has returned.
    auto permissions = std::make_shared<PermissionTable>(build_permission_table());
    context.acl = [permissions](std::string_view key, std::string_view label, bool local) {
        return permissions->allows(key, label, local);
    };

    shell::Options options;
    options.data_dir = data_dir / "data";
    options.cache_dir = data_dir / "cache";
    options.autostart_dir = autostart_dir_;
    options.update_executable = update_executable_;
    // Addresses are recorded instead of opened; opened_urls takes the same lock to copy the list.
    options.open_url = [this](const std::string& url) -> Result<void> {
        std::lock_guard lock(opened_mutex_);
        opened_.push_back(url);
        return {};
    };

    shell::Builder builder;
    builder.plugin(shell::dialog_plugin())
        .plugin(shell::shell_plugin())
        .plugin(shell::updater_plugin(updater_settings_))
        .plugin(shell::autostart_plugin({"--minimized"}));
    if (setup_) builder.setup(setup_);
    builder.manage(state_);
    builder.dispatcher([this](Invoke invoke) {
        // Counted before the name is looked at, so unknown and failing commands count too.
        ++dispatched_;
        return test_dispatch(std::move(invoke));
    });
    builder.runtime(runtime());
    builder.options(options);
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    auto started = app_->start();
    ASSERT_TRUE(started) << started.error();
    // Tests run scripts right after the start, so the internals must be in place in each window
    // first.
    for (const auto& spec : windows_) wait_for_page(spec.label);
}

void ShellFixture::stop_shell() {
    if (!app_) return;
    app_.reset();
    // Lets the web processes see their views go.
    pump_for(std::chrono::milliseconds(200));
}

Result<Json> ShellFixture::eval(const std::string& body, std::string_view label,
                                std::chrono::milliseconds timeout) {
    return run_script(body, label, timeout, true);
}

Result<Json> ShellFixture::poll_eval(const std::string& body, std::string_view label,
                                     std::chrono::milliseconds timeout) {
    return run_script(body, label, timeout, false);
}

// The body runs inside an async function, so it can use await and return. A body that returns
// nothing gives undefined, which becomes the text null. The newline after the body keeps a
// trailing line comment in it from swallowing the closing brackets.
Result<Json> ShellFixture::run_script(const std::string& body, std::string_view label,
                                      std::chrono::milliseconds timeout, bool timeout_fails) {
    // Through JSON text: the engine's own conversion of a returned object loses member order.
    const std::string wrapped =
        "return JSON.stringify(await (async () => {" + body + "\n})()) ?? 'null';";
    // Shared: an answer may still come after a time-out.
    auto result = std::make_shared<std::optional<Result<Json>>>();
    app_->evaluate(label, wrapped, [result](Result<Json> r) {
        // Text is parsed back with exceptions turned off; an error from the engine is passed on as
        // it is.
        if (r && r->is_string()) {
            *result = Json::parse(r->get<std::string>(), nullptr, false);
        } else {
            *result = std::move(r);
        }
    });
    if (!pump_until([&] { return result->has_value(); }, timeout)) {
        if (timeout_fails) ADD_FAILURE() << "script timed out: " << body;
        return fail("time-out");
    }
    return std::move(**result);
}

// The script catches a rejected call itself, so an error member normally holds the command's own
// answer; the "script failed" prefix marks a script that did not finish. Name and args are
// inserted as JSON text, which serves as JavaScript literals.
Json ShellFixture::page_invoke(const std::string& name, const Json& args, std::string_view label) {
    const std::string body = "try { return { value: await window.__KESTRAN_INTERNALS__.invoke(" +
                             json_to_string(Json(name)) + ", " + json_to_string(args) +
                             ") }; } catch (e) { return { error: e }; }";
    auto result = eval(body, label);
    if (!result) return Json{{"error", "script failed: " + result.error()}};
    return *result;
}

void ShellFixture::wait_for_page(std::string_view label) {
    bool ready = pump_until(
        [&] {
            // A blank first document can be complete too, so the address and the internals are
            // checked as well. A poll caught by the navigation may lose its answer, which
            // poll_eval does not count as a failure.
            auto state = poll_eval(
                "return document.readyState === 'complete' && "
                "location.href.startsWith('kestran://localhost/') && "
                "!!window.__KESTRAN_INTERNALS__;",
                label, std::chrono::seconds(10));
            return state && *state == Json(true);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(ready) << "the page of window " << label << " did not load";
}

std::vector<std::string> ShellFixture::opened_urls() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
}

}  // namespace kestran::test
