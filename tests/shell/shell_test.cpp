// The shell under a real display: page channel, capability check, events, window operations,
// links, dialogs, storage and snapshots.

#include <gtk/gtk.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "shell_fixture.h"
#include "support/local_server.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kestran::test {

namespace {

using namespace std::chrono_literals;

// Adds nothing to the fixture; it gives these tests their suite name.
class ShellTest : public ShellFixture {};

// Same shape as page_invoke returns, so a whole reply can be compared at once and an unexpected
// extra member fails the test.
Json error_of(const std::string& text) {
    return Json{{"error", text}};
}
Json value_of(const Json& value) {
    return Json{{"value", value}};
}

}  // namespace

TEST_F(ShellTest, PageLoadsModulesFromTheEmbeddedOrigin) {
    start_shell();
    auto page = eval(
        "return { origin: location.origin, marker: window.moduleLoaded ?? null, "
        "secure: window.isSecureContext };");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["origin"], "kestran://localhost");
    EXPECT_EQ((*page)["marker"], "module loaded");
    EXPECT_EQ((*page)["secure"], true);

    // A path outside the asset table must come back as an ordinary 404 response with an empty
    // body. A fetch that rejected instead would make the script fail.
    auto missing = eval(
        "const r = await fetch('/missing.js'); "
        "return { status: r.status, body: (await r.text()).length };");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ((*missing)["status"], 404);
    EXPECT_EQ((*missing)["body"], 0);
}

TEST_F(ShellTest, InvokeRoundTripsRepliesAndErrors) {
    start_shell();
    // Non-ASCII text, a number and a null inside a list must all come back unchanged, both from
    // the direct reply and from the one sent by a worker.
    const Json args = {{"text", "привет"}, {"n", 42}, {"list", {1, 2, nullptr}}};
    EXPECT_EQ(page_invoke("test_echo", args), value_of(args));
    EXPECT_EQ(page_invoke("test_async_echo", args), value_of(args));
    EXPECT_EQ(page_invoke("test_fail", {{"text", "boom"}}), error_of("boom"));

    // Names outside the table, byte for byte.
    for (const char* name : {"no_such_command", "Set_maintenance_flag", "set_maintenance_flag "}) {
        EXPECT_EQ(page_invoke(name), error_of(std::string("Command ") + name + " not found"))
            << name;
    }

    // The real dispatcher behind the channel.
    EXPECT_EQ(page_invoke("set_maintenance_flag", {{"active", true}}), value_of(nullptr));
    // The flag set through the page is read back from the fixture's own state_. A failed read
    // counts as false and therefore fails the check.
    EXPECT_EQ(state_.maintenance().value_or(false), true);
    // The text "true" is not converted to a boolean. Just the start of the message is compared,
    // which leaves the rest of the wording free.
    auto wrong = page_invoke("set_maintenance_flag", {{"active", "true"}});
    ASSERT_TRUE(wrong.contains("error"));
    EXPECT_TRUE(wrong["error"].get<std::string>().starts_with(
        "invalid args `active` for command `set_maintenance_flag`"));

    // A Uint8Array travels as a bytes payload, not as args, and this command needs named
    // arguments. If the call were accepted the script would return null, and reading that as text
    // would fail the test.
    auto bytes = eval(
        "try { await window.__KESTRAN_INTERNALS__.invoke('set_maintenance_flag', "
        "new Uint8Array([1, 2])); return null; } catch (e) { return e; }");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_NE(bytes->get<std::string>().find("bytes payload"), std::string::npos) << *bytes;
}

TEST_F(ShellTest, CapabilityTableDecidesPluginCalls) {
    // The second window copies the first and differs in its label alone, so a different answer
    // there must come from the label. It has to be added before start_shell, which builds the
    // windows from this list.
    shell::WindowSpec other = windows_.front();
    other.label = "other";
    windows_.push_back(other);
    start_shell();

    struct Case {
        const char* name;
        bool allowed;
    };
    // Besides operations that are not granted, the list holds a granted one in the wrong case, a
    // group in the wrong case and a key with no operation. None of these may match the entry for
    // is_visible.
    const Case cases[] = {
        {"plugin:window|hide", false},
        {"plugin:window|show", false},
        {"plugin:window|set_focus", false},
        {"plugin:window|set_title", false},
        {"plugin:window|maximize", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:shell|kill", false},
        {"plugin:shell|stdin_write", false},
        {"plugin:window|IS_VISIBLE", false},
        {"plugin:Window|is_visible", false},
        {"plugin:window", false},
        {"plugin:window|is_visible", true},
        {"plugin:window|title", true},
        {"plugin:app|name", true},
    };
    // Taken after the start, so that only the calls in the loop below can change the difference.
    const std::size_t before = dispatched();
    for (const auto& c : cases) {
        Json reply = page_invoke(c.name);
        if (c.allowed) {
            // Whether the call was let through is all that matters here; the exact values are
            // checked after the loop.
            EXPECT_TRUE(reply.contains("value")) << c.name << " " << reply;
        } else {
            EXPECT_EQ(reply, error_of(std::string("Command ") + c.name + " not allowed by ACL"))
                << c.name;
        }
        // A window with another label is refused every plug-in operation.
        EXPECT_EQ(page_invoke(c.name, Json::object(), "other"),
                  error_of(std::string("Command ") + c.name + " not allowed by ACL"))
            << c.name;
    }
    EXPECT_EQ(dispatched(), before) << "plug-in calls never reach the command dispatcher";

    EXPECT_EQ(page_invoke("plugin:window|title"), value_of("shell test"));
    EXPECT_EQ(page_invoke("plugin:app|name"), value_of("Shell Test"));
    EXPECT_EQ(page_invoke("plugin:app|version"), value_of("0.1.4"));
    // The braces build a list of two texts. An object would need name and value pairs inside them.
    EXPECT_EQ(page_invoke("plugin:window|get_all_windows"), value_of(Json{"main", "other"}));
    EXPECT_EQ(page_invoke("plugin:window|is_decorated"), value_of(false));
    // Granted, but without meaning here.
    EXPECT_EQ(page_invoke("plugin:menu|new"),
              error_of("Command plugin:menu|new is not supported on this platform"));
    // Granted, and refused by the plug-in itself: no program is in scope.
    auto execute = page_invoke("plugin:shell|execute", {{"program", "sh"}, {"args", {"-c", "id"}}});
    EXPECT_EQ(execute, error_of("program sh not allowed: the shell scope allows no program"));
    EXPECT_EQ(page_invoke("plugin:shell|spawn", {{"program", "sh"}}),
              error_of("program sh not allowed: the shell scope allows no program"));
}

TEST_F(ShellTest, HundredThousandEventsArriveCompleteAndInOrder) {
    start_shell();
    constexpr int kCount = 100000;
    const auto begin = std::chrono::steady_clock::now();
    // The payload is the event's index and is compared with the number received so far: the first
    // must be 0, and the last, 99999, brings the count to 100000 and calls finish. A swapped or
    // doubled event clears ordered, and a lost one leaves the promise open until the 120 s
    // time-out. After stop, ten more events are sent and must not change the count.
    auto result = eval(R"JS(
        const internals = window.__KESTRAN_INTERNALS__;
        let count = 0, ordered = true, other = 0;
        let finish;
        const all = new Promise((resolve) => { finish = resolve; });
        const stop = await internals.listen('tick', (payload) => {
          if (payload !== count) ordered = false;
          count += 1;
          if (count === )JS" +
                           std::to_string(kCount) + R"JS() finish();
        });
        const stopOther = await internals.listen('other', () => { other += 1; });
        const sent = await internals.invoke('test_emit', { count: )JS" +
                           std::to_string(kCount) + R"JS( });
        await all;
        stop();
        stopOther();
        // Nothing arrives after the subscription ended.
        await internals.invoke('test_emit', { count: 10 });
        await new Promise((resolve) => setTimeout(resolve, 100));
        return { sent, count, ordered, other };
    )JS",
                       "main", 120s);
    // The time also covers subscribing, the second small burst and the 100 ms pause, so the
    // printed rate is lower than that of the delivery alone. It is printed for information and has
    // no limit to meet.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["sent"], kCount);
    EXPECT_EQ((*result)["count"], kCount);
    EXPECT_EQ((*result)["ordered"], true);
    EXPECT_EQ((*result)["other"], 0);
    std::printf("[ rate     ] %d events from a worker thread in %.3f s: %.0f events/s\n", kCount,
                seconds, kCount / seconds);
}

TEST_F(ShellTest, EventsEmittedBeforeAReplyArriveBeforeIt) {
    start_shell();
    // seen is read as soon as the reply resumes the script, so an event that came behind the reply
    // would be missing from atReply. The worker's 500 events must be counted by then, and the one
    // the page emits itself makes 501 before its own reply.
    auto result = eval(R"JS(
        const internals = window.__KESTRAN_INTERNALS__;
        let seen = 0;
        await internals.listen('tick', () => { seen += 1; });
        await internals.invoke('test_emit', { count: 500 });
        const atReply = seen;
        await internals.invoke('plugin:event|emit', { event: 'tick', payload: 1 });
        return { atReply, after: seen };
    )JS");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["atReply"], 500);
    EXPECT_EQ((*result)["after"], 501);
}

TEST_F(ShellTest, PagesOfOtherOriginsGetNoChannel) {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><title>elsewhere</title><p>elsewhere</p>",
                             "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    start_shell();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(eval("location.href = " + json_to_string(Json(url)) + "; return null;"));
    ASSERT_TRUE(pump_until([&] {
        // poll_eval is used because a poll can run into the page change and get no answer; the
        // next round then asks the new page.
        auto here = poll_eval("return document.readyState === 'complete' ? location.href : '';");
        return here && *here == Json(url);
    }));
    const std::size_t before = dispatched();
    // The native handler is present on the foreign page, since a missing one would make this
    // script throw. What the page lacks is the key, so both posts have to be dropped. The 300 ms
    // give a wrongly accepted call time to reach the dispatcher before the counts are compared.
    auto probe = eval(R"JS(
        const handler = window.webkit.messageHandlers.kestran;
        for (const key of ['', 'guess']) {
          handler.postMessage(JSON.stringify({ kind: 'invoke', name: 'set_maintenance_flag',
            args: { active: true }, key, page: 'p', id: 1 })).catch(() => {});
        }
        await new Promise((resolve) => setTimeout(resolve, 300));
        return typeof window.__KESTRAN_INTERNALS__;
    )JS");
    server.stop();
    serving.join();
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe, "undefined");
    EXPECT_EQ(dispatched(), before);
    // A failed read counts as true here, so it cannot pass for an unset flag.
    EXPECT_EQ(state_.maintenance().value_or(true), false);
}

TEST_F(ShellTest, EveryCallIsAnsweredEvenWhenItsMessageCannotBeRead) {
    start_shell();
    const std::size_t before = dispatched();
    auto answers = eval(R"JS(
        const I = window.__KESTRAN_INTERNALS__;
        const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error) }));
        const cyclic = {};
        cyclic.self = cyclic;
        return [
          await settle(I.invoke('\ud800x', {})),
          await settle(I.invoke('test_echo', { text: '\ud800x' })),
          await settle(I.invoke('test_async_echo', { text: 'x\udc00' })),
          await settle(I.invoke('set_maintenance_flag', { active: true, unused: '\ud800' })),
          await settle(I.invoke('plugin:app|version', { unused: '\udbff' })),
          await settle(window.confirm('\ud800')),
          (await settle(I.invoke('test_echo', { n: 1n }))).error.startsWith('TypeError'),
          (await settle(I.invoke('test_echo', cyclic))).error.startsWith('TypeError'),
          await settle(I.invoke('test_echo', { text: 'after' })),
        ];
    )JS");
    ASSERT_TRUE(answers) << answers.error();
    const Json refused = error_of("invalid call: the message holds a lone UTF-16 surrogate");
    // Nine answers in the order of the calls: six refusals, the two TypeError checks, then the
    // reply to the last echo, which shows that the channel still works afterwards.
    EXPECT_EQ(*answers, Json::array({refused, refused, refused, refused, refused, refused, true,
                                     true, value_of({{"text", "after"}})}));
    EXPECT_EQ(dispatched(), before + 1);  // only the last call reached a command
    EXPECT_FALSE(state_.maintenance().value_or(false));
}

TEST_F(ShellTest, TheChannelKeyStaysOutOfReachOfPageScriptAndFrames) {
    // A frame of another origin inside the launcher's page: it has the native handler, and any
    // key the page's script could learn would let it call commands (storing a token among them:
    // the count of dispatched commands shows any of them).
    LocalServer frames;
    // The frame says ready once its listener is set, because a message posted earlier would be
    // lost. For each candidate key it then sends three calls with ids of their own, waits until
    // they have settled and reports how many were sent.
    frames.routes().Get("/frame.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"HTML(<!doctype html><script>
          window.addEventListener('message', async (event) => {
            const handler = window.webkit && window.webkit.messageHandlers &&
              window.webkit.messageHandlers.kestran;
            const sent = [];
            for (const key of handler ? event.data : []) {
              for (const [name, args] of [
                ['set_maintenance_flag', { active: true }],
                ['plugin:autostart|enable', {}],
                ['plugin:shell|open', { path: 'https://attacker.example.invalid/' }]]) {
                sent.push(handler.postMessage(JSON.stringify(
                  { kind: 'invoke', name, args, key, page: 'frame', id: sent.length + 1 }))
                  .catch(() => {}));
              }
            }
            await Promise.all(sent);
            parent.postMessage({ done: true, handler: !!handler, sent: sent.length }, '*');
          });
          parent.postMessage({ ready: true }, '*');
        </script>)HTML",
                             "text/html");
    });
    start_shell();

    // The page's own script watches every way an object of the channel could pass it by.
    auto watched = eval(R"JS(
        const I = window.__KESTRAN_INTERNALS__;
        const seen = [];
        const original = { stringify: JSON.stringify, set: Map.prototype.set, from: Array.from };
        let inside = false;
        const note = (value) => {
          if (inside) return;
          inside = true;
          try { seen.push(typeof value === 'string' ? value : original.stringify(value)); } catch (e) {}
          inside = false;
        };
        const names = ['key', 'page', 'id', 'kind', 'name', 'args', 'bytes', 'message', 'toJSON'];
        for (const name of names) {
          Object.defineProperty(Object.prototype, name, {
            configurable: true,
            get() { note(this); return undefined; },
            set(value) {
              note(value);
              note(this);
              Object.defineProperty(this, name,
                { value, writable: true, enumerable: true, configurable: true });
            },
          });
        }
        JSON.stringify = function (...args) { note(args[0]); return original.stringify(...args); };
        Map.prototype.set = function (k, v) { note(k); note(v); return original.set.call(this, k, v); };
        Array.from = function (...args) { note(args[0]); return original.from(...args); };
        try {
          await I.invoke('test_echo', { text: 'hello' });
          await I.invoke('test_echo', new Uint8Array([1, 2]));
          await I.invoke('plugin:app|version');
          const unlisten = await I.listen('tick', () => {});
          unlisten();
        } finally {
          for (const name of names) delete Object.prototype[name];
          JSON.stringify = original.stringify;
          Map.prototype.set = original.set;
          Array.from = original.from;
        }
        const candidates = ['', 'guess'];
        for (const text of seen) {
          candidates.push(text);
          for (const match of text.match(/[0-9a-f]{32}/g) ?? []) candidates.push(match);
        }
        window.candidates = candidates;
        return seen.filter((text) => /[0-9a-f]{32}/.test(text));
    )JS");
    ASSERT_TRUE(watched) << watched.error();
    // The filter looks for 32 hex digits in a row, and make_channel_key gives 32 characters. The
    // list must be empty, whatever else the hooks have recorded.
    EXPECT_EQ(*watched, Json::array()) << "the page saw something like the key";

    // Read after the watched script, whose own echo calls did reach the dispatcher.
    const std::size_t before = dispatched();
    // Both listeners are in place before the step that triggers their message: ready before the
    // frame gets its address, done before the candidates are posted. Checking event.source keeps
    // messages from elsewhere out.
    auto attack = eval(R"JS(
        const frame = document.createElement('iframe');
        const answer = (test) => new Promise((resolve) => {
          const on = (event) => {
            if (event.source !== frame.contentWindow || !test(event.data)) return;
            window.removeEventListener('message', on);
            resolve(event.data);
          };
          window.addEventListener('message', on);
        });
        const ready = answer((data) => data.ready);
        frame.src = )JS" +
                       json_to_string(Json(frames.base() + "/frame.html")) + R"JS(;
        document.body.appendChild(frame);
        await ready;
        const done = answer((data) => data.done);
        frame.contentWindow.postMessage(window.candidates, '*');
        return await done;
    )JS");
    ASSERT_TRUE(attack) << attack.error();
    // Without the handler the frame could send nothing, and the unchanged state below would prove
    // nothing.
    EXPECT_EQ((*attack)["handler"], true);
    // The two fixed candidates alone give 2 * 3 = 6 calls; recorded texts add three more each.
    EXPECT_GE((*attack)["sent"], 6);
    EXPECT_EQ(dispatched(), before);
    EXPECT_FALSE(state_.maintenance().value_or(false));
    // Plug-in calls do not go through the dispatcher, so its count cannot show them. The autostart
    // state and the list of opened addresses are therefore checked on their own.
    EXPECT_EQ(page_invoke("plugin:autostart|is_enabled"), value_of(false));
    EXPECT_EQ(opened_urls(), std::vector<std::string>{});
}

TEST_F(ShellTest, EventCallsNeedAnEventName) {
    start_shell();
    auto refused = page_invoke("plugin:event|listen", {{"event", ""}});
    EXPECT_TRUE(refused.contains("error")) << refused;
    // No subscription with this id was made, yet ending it is answered with null and not with an
    // error.
    auto unlisten = page_invoke("plugin:event|unlisten", {{"event", "tick"}, {"eventId", 7}});
    EXPECT_EQ(unlisten, value_of(nullptr));
}

TEST_F(ShellTest, WindowOperationsKeepMinimizedWindowsMinimized) {
    start_shell();
    // A refused call has no value member and gives null here, which equals neither true nor false,
    // so wait_for cannot take an error for a state.
    auto query = [&](const char* op) {
        return page_invoke(std::string("plugin:window|") + op)["value"];
    };
    // The window manager carries out these changes in its own time, so the state is polled until
    // it matches.
    auto wait_for = [&](const char* op, bool expected) {
        return pump_until([&] { return query(op) == Json(expected); }, 10s);
    };
    WindowControl& windows = app_->windows();

    ASSERT_TRUE(wait_for("is_visible", true));
    windows.set_focus("main");
    ASSERT_TRUE(wait_for("is_focused", true));

    windows.hide("main");
    EXPECT_TRUE(wait_for("is_visible", false));
    windows.show("main");
    EXPECT_TRUE(wait_for("is_visible", true));
    windows.set_focus("main");
    EXPECT_TRUE(wait_for("is_focused", true));

    EXPECT_EQ(page_invoke("plugin:window|minimize"), value_of(nullptr));
    ASSERT_TRUE(wait_for("is_minimized", true));
    windows.show("main");
    windows.set_focus("main");
    // A restore would show up with a delay. As the test expects that nothing happens, it has to
    // wait a fixed time before it looks.
    pump_for(500ms);
    EXPECT_EQ(query("is_minimized"), true) << "show and set focus never restore";
    EXPECT_EQ(query("is_focused"), false);

    // Unknown labels are ignored.
    windows.hide("nope");
    windows.show("nope");
    windows.set_focus("nope");

    // The window is restored through GTK directly, because show and set_focus must leave it
    // minimized. It is found by the title given in SetUp; g_strcmp0 also copes with a window that
    // has none.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "shell test") != 0) continue;
        gtk_window_deiconify(GTK_WINDOW(it->data));
        gtk_window_present(GTK_WINDOW(it->data));
    }
    // Frees the list cells only; the windows stay owned by GTK.
    g_list_free(toplevels);
    ASSERT_TRUE(wait_for("is_minimized", false));
    EXPECT_EQ(page_invoke("plugin:window|toggle_maximize"), value_of(nullptr));
    EXPECT_TRUE(wait_for("is_maximized", true));
    // Both operations toggle, so the second one undoes the first.
    EXPECT_EQ(page_invoke("plugin:window|internal_toggle_maximize"), value_of(nullptr));
    EXPECT_TRUE(wait_for("is_maximized", false));

    // The page asks to drag after a quick click: the button is up, so no move starts.
    EXPECT_EQ(page_invoke("plugin:window|start_dragging"), value_of(nullptr));
}

namespace {

// Screen coordinates: position fills it from inner_position, and the tests add offsets to it for
// move_to.
struct Point {
    int x = 0;
    int y = 0;
};

}  // namespace

// The pointer is driven through the X server, as a player's mouse would.
TEST_F(ShellTest, DraggingMovesTheWindowOnlyWhileTheButtonIsDown) {
    start_shell();
    // A connection of its own, apart from GTK's, so the pointer events reach the shell through the
    // X server.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto position = [&] {
        Json p = page_invoke("plugin:window|inner_position")["value"];
        return Point{p.value("x", 0), p.value("y", 0)};
    };
    // The page counts its own drag requests. A failed script gives -1, which cannot match an
    // expected count.
    auto drag_calls = [&] { return eval("return window.dragCalls ?? 0;").value_or(Json(-1)); };
    auto move_to = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        // Xlib buffers requests; without the flush the event might not leave before the loop is
        // pumped.
        XFlush(display);
        pump_for(30ms);
    };
    // Unlike move_to, this does not pump the loop. A press and a release called in a row are
    // therefore both sent before the shell gets to handle the first.
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    };
    // The window is focused and given time to settle before its position is taken as the starting
    // point.
    app_->windows().set_focus("main");
    pump_for(300ms);
    const Point start = position();

    // Press on the drag region, move while holding, release: the window follows.
    move_to(start.x + 300, start.y + 20);
    button(true);
    // Answered: the shell has started the move (or decided not to).
    ASSERT_TRUE(pump_until([&] { return drag_calls() == 1; }, 10s));
    // The last step ends 10 * 12 = 120 to the right and 10 * 6 = 60 down from the press, which is
    // the shift expected below with 4 pixels of tolerance. Small steps with pumping in between let
    // the move follow the pointer.
    for (int step = 1; step <= 10; ++step)
        move_to(start.x + 300 + step * 12, start.y + 20 + step * 6);
    button(false);
    pump_for(500ms);
    const Point moved = position();
    EXPECT_NEAR(moved.x - start.x, 120, 4);
    EXPECT_NEAR(moved.y - start.y, 60, 4);

    // A quick click: the button is up again before the page asks to drag, so nothing follows
    // the pointer afterwards.
    move_to(moved.x + 300, moved.y + 20);
    // The release is on its way before the page has seen the press, so the page's request to drag
    // arrives when the button is already up.
    button(true);
    button(false);
    ASSERT_TRUE(pump_until([&] { return drag_calls() == 2; }, 10s));
    pump_for(300ms);
    // The pointer travels 150 and 90 pixels with no button held. A move started by mistake would
    // carry the window along, so the position must be exactly the same afterwards.
    for (int step = 1; step <= 10; ++step)
        move_to(moved.x + 300 + step * 15, moved.y + 20 + step * 9);
    pump_for(300ms);
    const Point after = position();
    EXPECT_EQ(after.x, moved.x);
    EXPECT_EQ(after.y, moved.y);
    XCloseDisplay(display);
}

TEST_F(ShellTest, ClosingTheLastWindowEndsWithZero) {
    start_shell();
    // There is no exit code as long as the window is open.
    EXPECT_FALSE(app_->exit_code());
    std::optional<Result<Json>> answer;
    app_->evaluate("main",
                   "return await window.__KESTRAN_INTERNALS__.invoke('plugin:window|close', "
                   "{ label: 'main' });",
                   [&](Result<Json> r) { answer = std::move(r); });
    // The page that made the call goes away with its window, so the test waits for the window to
    // disappear and does not depend on the answer.
    EXPECT_TRUE(pump_until([&] { return !app_->has_window("main"); }, 10s));
    EXPECT_EQ(app_->exit_code(), 0);
}

TEST_F(ShellTest, BlankLinksOpenOutsideAndNeverNavigate) {
    start_shell();
    // Five links are clicked, but the exact list below has three addresses, in click order. The
    // path returned at the end shows that the page itself stayed where it was.
    auto clicked = eval(R"JS(
        for (const id of ['web', 'inner', 'tel', 'local', 'file']) document.getElementById(id).click();
        await new Promise((resolve) => setTimeout(resolve, 300));
        return location.pathname;
    )JS");
    ASSERT_TRUE(clicked) << clicked.error();
    EXPECT_EQ(*clicked, "/index.html");
    EXPECT_TRUE(pump_until([&] { return opened_urls().size() >= 3; }, 10s));
    // The extra wait lets a fourth address turn up, if one were wrongly opened, before the list is
    // compared.
    pump_for(200ms);
    EXPECT_EQ(opened_urls(),
              (std::vector<std::string>{"https://example.invalid/news",
                                        "mailto:player@example.invalid", "tel:+100"}));

    // The open operation itself takes the same four schemes only.
    EXPECT_EQ(page_invoke("plugin:shell|open", {{"path", "https://example.invalid/a"}}),
              value_of(nullptr));
    for (const char* path : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)",
                             "smb://host/share", "http://"}) {
        EXPECT_EQ(page_invoke("plugin:shell|open", {{"path", path}}),
                  error_of("only http, https, mailto and tel addresses can be opened"))
            << path;
    }
    // The address alone would be accepted; naming a program is enough to refuse the call.
    EXPECT_EQ(page_invoke("plugin:shell|open",
                          {{"path", "https://example.invalid/b"}, {"with", "firefox"}}),
              error_of("opening with a named program is not allowed"));
    // Three from the links and one from the accepted open call; the refused calls must leave no
    // trace.
    EXPECT_EQ(opened_urls().size(), 4u);
}

namespace {

// The message boxes the shell opened, newest last.
std::vector<GtkMessageDialog*> message_boxes() {
    std::vector<GtkMessageDialog*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it != nullptr; it = it->next) {
        // Dialogs that exist but are hidden are left out, so the count matches what a user would
        // see. The pointers are borrowed from GTK and are good only while the boxes live.
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            found.push_back(GTK_MESSAGE_DIALOG(it->data));
    }
    g_list_free(all);
    return found;
}

std::string message_text(GtkMessageDialog* dialog) {
    gchar* text = nullptr;
    // Reading a string property this way returns a new copy, which is why it is freed below. A
    // missing text becomes an empty string.
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

}  // namespace

TEST_F(ShellTest, AlertAndConfirmAreNativeMessageBoxes) {
    start_shell();
    // None of these calls waits for its box, so three boxes are open at the same time when the
    // script returns. Only the second confirm stores its answer, and that is the box whose text is
    // a question about deleting.
    auto started = eval(R"JS(
        window.alertReturned = window.alert('Готово');
        window.answers = [];
        window.confirm('Удалить?').then((ok) => window.answers.push(ok));
        return typeof window.confirm('x').then;
    )JS");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, "function") << "confirm answers with a promise";
    ASSERT_TRUE(pump_until([] { return message_boxes().size() == 3; }, 10s));
    auto boxes = message_boxes();
    std::vector<std::string> texts;
    for (auto* box : boxes) texts.push_back(message_text(box));
    // Sorting makes the check independent of the order in which GTK lists the boxes. The
    // comparison is by bytes, so the Latin x comes before the two Cyrillic texts.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "Готово", "Удалить?"}));

    // Each box is recognised by its text, not its position. Cancelling x must not add an entry to
    // answers, because that promise was not stored.
    for (auto* box : boxes) {
        const std::string text = message_text(box);
        gtk_dialog_response(GTK_DIALOG(box), text == "x" ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    }
    ASSERT_TRUE(pump_until([&] {
        auto answers = eval("return window.answers.length;");
        return answers && *answers == 1;
    }));
    auto answers = eval("return { answers: window.answers, alert: window.alertReturned ?? null };");
    ASSERT_TRUE(answers);
    // Json{true} is a list with one element, to match the page's array. The alert gave undefined,
    // which the script turned into null.
    EXPECT_EQ((*answers)["answers"], Json{true});
    EXPECT_EQ((*answers)["alert"], nullptr);

    // The promise is parked on window and null is returned. Returning the promise itself would
    // make eval wait for a box that the test has yet to answer.
    auto cancelled = eval(R"JS(
        const answer = window.confirm('Отмена?');
        window.pending = answer;
        return null;
    )JS");
    ASSERT_TRUE(pump_until([] { return message_boxes().size() == 1; }, 10s));
    gtk_dialog_response(GTK_DIALOG(message_boxes().front()), GTK_RESPONSE_CANCEL);
    auto result = eval("return await window.pending;");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, false);
}

namespace {

// Finds the visible folder dialog, or gives null when none is open. The pointer is borrowed from
// GTK.
GtkFileChooserDialog* folder_chooser() {
    GtkFileChooserDialog* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it != nullptr; it = it->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            found = GTK_FILE_CHOOSER_DIALOG(it->data);
    }
    g_list_free(all);
    return found;
}

}  // namespace

TEST_F(ShellTest, FolderPickerAnswersThePathOrNull) {
    start_shell();
    // The name has a space and Cyrillic letters, so the path must come through the dialog and the
    // JSON text unharmed.
    const auto folder = fresh_dir("Игры KESTRAN");
    auto pick = [&](bool accept) {
        std::optional<Result<Json>> answer;
        // evaluate is called directly because eval would pump until the script ends, and the
        // script cannot end before the test has answered the dialog.
        app_->evaluate("main",
                       "return JSON.stringify(await window.__KESTRAN_INTERNALS__.invoke("
                       "'plugin:dialog|open', { directory: true, multiple: false }));",
                       [&](Result<Json> r) { answer = std::move(r); });
        EXPECT_TRUE(pump_until([] { return folder_chooser() != nullptr; }, 10s));
        GtkFileChooserDialog* dialog = folder_chooser();
        if (dialog == nullptr) return Json("no dialog");
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)),
                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), folder.c_str());
        // The chooser takes up a selection while the loop runs, so an answer sent at once could
        // come before the folder is selected.
        pump_for(300ms);
        gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(pump_until([&] { return answer.has_value(); }, 10s));
        if (!answer || !*answer) return Json("no answer");
        // The script returned JSON text: a chosen path arrives in quotes and a cancelled dialog as
        // the word null, and parsing restores both.
        return Json::parse((*answer)->get<std::string>());
    };
    EXPECT_EQ(pick(true), folder.string());
    EXPECT_EQ(pick(false), nullptr);
}

TEST_F(ShellTest, WebStorageSurvivesARestart) {
    const auto dir = fresh_dir("storage");
    start_shell(dir);
    auto written = eval(
        "localStorage.setItem('kestran.installPath', '/games/kestran'); "
        "return localStorage.getItem('kestran.installPath');");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, "/games/kestran");
    // The first shell is destroyed before the second starts on the same folder, so the value read
    // there must come from the stored data. Passing dir again matters: calling fresh_dir a second
    // time would empty it.
    stop_shell();

    start_shell(dir);
    auto read = eval("return localStorage.getItem('kestran.installPath');");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "/games/kestran");
    stop_shell();

    start_shell();  // another data folder knows nothing of it
    auto other = eval("return localStorage.getItem('kestran.installPath');");
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(*other, nullptr);
}

TEST_F(ShellTest, AutostartEntryCarriesMinimized) {
    start_shell();
    EXPECT_EQ(page_invoke("plugin:autostart|is_enabled"), value_of(false));
    EXPECT_EQ(page_invoke("plugin:autostart|enable"), value_of(nullptr));
    EXPECT_EQ(page_invoke("plugin:autostart|is_enabled"), value_of(true));
    // The file is named after the fourth text of the app details in start_shell and lies in the
    // folder that SetUp made for this test.
    std::ifstream in(autostart_dir_ / "shell-test.desktop");
    std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The shell runs inside the test program, so the entry must name the test program's own path.
    // The minimized argument comes from the plug-in set up in start_shell.
    EXPECT_NE(entry.find("\nExec=\"" + std::filesystem::read_symlink("/proc/self/exe").string() +
                         "\" --minimized\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(page_invoke("plugin:autostart|disable"), value_of(nullptr));
    EXPECT_EQ(page_invoke("plugin:autostart|is_enabled"), value_of(false));
    // Disabling an entry that is already gone is answered like the first time.
    EXPECT_EQ(page_invoke("plugin:autostart|disable"), value_of(nullptr));
}

TEST_F(ShellTest, SnapshotIsAPng) {
    // Set before the start, as the window is built from this list; the same numbers are expected
    // in the image.
    windows_.front().width = 1280;
    windows_.front().height = 800;
    start_shell();
    // Two frames, so the page has painted.
    ASSERT_TRUE(
        eval("await new Promise((r) => requestAnimationFrame(() => "
             "requestAnimationFrame(r))); return true;"));
    std::optional<Result<std::vector<std::uint8_t>>> png;
    app_->snapshot("main", [&](Result<std::vector<std::uint8_t>> r) { png = std::move(r); });
    ASSERT_TRUE(pump_until([&] { return png.has_value(); }));
    ASSERT_TRUE(*png) << png->error();
    const auto& bytes = png->value();
    // The reads below go up to byte 23, so a shorter result has to stop the test here.
    ASSERT_GT(bytes.size(), 24u);
    // A PNG file begins with one non-text byte and then these three letters.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    // PNG stores its numbers with the highest byte first. The bytes are widened to unsigned before
    // the shift, so the top one cannot run into a sign bit. For 1280 the bytes are 0, 0, 5, 0, and
    // 5 * 256 gives 1280.
    auto be32 = [&](std::size_t at) {
        return (unsigned(bytes[at]) << 24) | (unsigned(bytes[at + 1]) << 16) |
               (unsigned(bytes[at + 2]) << 8) | unsigned(bytes[at + 3]);
    };
    // An 8-byte signature, a 4-byte length and the 4-byte chunk name come first, so the width
    // starts at byte 16 and the height at 20. For 800 the last two bytes are 3 and 32: 3 * 256 +
    // 32.
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 800u);
    std::ofstream(SNAPSHOT_PATH, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestran::test
