// The tray item on a private session bus, driven by a stand-in tray host: in process with the
// shell, and against the real launcher.

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "fake_watcher.h"
#include "lib/tray.h"
#include "shell_fixture.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestran::test {

namespace {

using namespace std::chrono_literals;

// Window state is read through the page's own invoke calls, while hiding and showing go straight
// through app_, so the checks see what the page would see.
class TrayTest : public ShellFixture {
  protected:
    // Compares the reply with a JSON true, so a null or any other value reads as false.
    bool query(const char* op) {
        return page_invoke(std::string("plugin:window|") + op)["value"] == Json(true);
    }
    // Asks again on each turn for up to 10 s, because the window system applies a show, hide or
    // minimize some time after the call returns.
    bool wait_for(const char* op, bool expected) {
        return pump_until([&] { return query(op) == expected; }, 10s);
    }
};

}  // namespace

TEST_F(TrayTest, MenuAndLeftClickBringTheWindowBackAndQuitEndsWithZero) {
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    // Has to be set before start_shell(). The watcher is already up by then, so the tray item
    // finds a host to register with.
    setup_ = setup_tray;
    start_shell();
    // Registration arrives over the bus, so the list starts empty; front() below needs at least
    // one item.
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }, 10s));
    const std::string item = watcher.items().front();

    EXPECT_EQ(watcher.tooltip(item), "KESTRAN Launcher");
    auto path = watcher.menu_path(item);
    ASSERT_TRUE(path);
    auto menu = watcher.menu(item, *path);
    // Fatal on a wrong size, because menu[0] and menu[1] are indexed from here on.
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].label, "Показать KESTRAN");
    EXPECT_EQ(menu[1].label, "Выход");
    EXPECT_TRUE(menu[0].enabled && menu[1].enabled);

    // Hidden while a game runs: the left click (Activate) shows and focuses it.
    app_->windows().hide("main");
    // Each hide is confirmed before the tray is used; otherwise the visible check that follows
    // could pass on the old state.
    ASSERT_TRUE(wait_for("is_visible", false));
    ASSERT_TRUE(watcher.activate(item));
    EXPECT_TRUE(wait_for("is_visible", true));
    EXPECT_TRUE(wait_for("is_focused", true));

    // The menu's "show" does the same.
    app_->windows().hide("main");
    ASSERT_TRUE(wait_for("is_visible", false));
    ASSERT_TRUE(watcher.click(item, *path, menu[0].id));
    EXPECT_TRUE(wait_for("is_visible", true));

    // A right click only opens the menu; a hidden window stays hidden.
    app_->windows().hide("main");
    ASSERT_TRUE(wait_for("is_visible", false));
    ASSERT_TRUE(watcher.context_menu(item));
    // Something that must not happen cannot be polled for, so this gives a wrongly triggered show
    // 300 ms to take effect and then looks once.
    pump_for(300ms);
    EXPECT_FALSE(query("is_visible"));
    // Puts the window back on screen, as the minimize rounds below start from a visible one.
    app_->windows().show("main");
    ASSERT_TRUE(wait_for("is_visible", true));

    // A minimized window comes back from the tray, by the left click and by "show", in front.
    for (const bool by_menu : {false, true}) {
        EXPECT_EQ(page_invoke("plugin:window|minimize")["value"], nullptr);
        ASSERT_TRUE(wait_for("is_minimized", true));
        // The first round (by_menu false) uses the left click, the second the menu entry; the
        // window is minimized afresh for each.
        ASSERT_TRUE(by_menu ? watcher.click(item, *path, menu[0].id) : watcher.activate(item));
        EXPECT_TRUE(wait_for("is_minimized", false)) << "by the menu: " << by_menu;
        EXPECT_TRUE(wait_for("is_visible", true));
        EXPECT_TRUE(wait_for("is_focused", true));
    }

    // Minimized and then hidden (a game started after the player minimized it): back as well.
    EXPECT_EQ(page_invoke("plugin:window|minimize")["value"], nullptr);
    ASSERT_TRUE(wait_for("is_minimized", true));
    app_->windows().hide("main");
    ASSERT_TRUE(wait_for("is_visible", false));
    ASSERT_TRUE(watcher.activate(item));
    EXPECT_TRUE(wait_for("is_visible", true));
    EXPECT_TRUE(wait_for("is_minimized", false));

    // No exit code is set until the app quits, so this shows that none of the steps above ended
    // it.
    EXPECT_FALSE(app_->exit_code());
    watcher.click(item, *path, menu[1].id);
    EXPECT_TRUE(pump_until([&] { return app_->exit_code().has_value(); }, 10s));
    EXPECT_EQ(app_->exit_code(), 0);
}

namespace {

// The real launcher as a child process.
class Launcher {
  public:
    explicit Launcher(std::vector<std::string> args = {},
                      std::vector<std::pair<std::string, std::string>> env = {},
                      std::string program = LAUNCHER_PATH) {
        // argv holds pointers into program and args. Both are by-value parameters, so the strings
        // are writable and live until the constructor returns; they must not be changed once their
        // pointers are taken. The closing nullptr marks the end of the list.
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Works on a copy of this process's environment. g_environ_setenv may move the array, so
        // its result replaces envp on each round, and TRUE lets a given value override an
        // inherited one.
        gchar** envp = g_get_environ();
        for (const auto& [name, value] : env)
            envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
        GError* error = nullptr;
        // DO_NOT_REAP_CHILD leaves the child for waitpid, which wait() and the destructor rely on.
        // Only standard error is piped back. The program must be given by path, as no search of
        // PATH is asked for.
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD,
                                      nullptr, nullptr, &pid_, nullptr, nullptr, &stderr_fd_,
                                      &error)) {
            // A constructor cannot use the ASSERT macros, which return from the function, so the
            // failure is recorded and the test goes on.
            ADD_FAILURE() << error->message;
            g_clear_error(&error);
        }
        g_strfreev(envp);
    }
    ~Launcher() {
        // A test that stops early must not leave the program running. The exited_ check matters
        // because a reaped pid may already belong to another process; the waitpid after the kill
        // clears the zombie.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stderr_fd_ >= 0) close(stderr_fd_);
    }
    // What it wrote to standard error (after it exited).
    std::string error_output() {
        // Reads until end of file, which comes only when no process holds the write end any more;
        // before that, read() would block. The pipe is drained, so a second call returns an empty
        // string.
        std::string out;
        char buffer[4096];
        ssize_t n;
        while (stderr_fd_ >= 0 && (n = read(stderr_fd_, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    // The exit status once it ended within the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // With WNOHANG, waitpid returns 0 while the child still runs and its pid once, when it
            // is reaped.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by a signal is reported the way a shell does it: SIGKILL (9) gives 128 + 9
                // = 137, so it can't be mistaken for a clean 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Keeps the default GLib context turning during the wait, so sources attached to it in
            // this process are still served. It sleeps only when nothing was pending.
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
        }
        // A time-out leaves the child running for the destructor to kill. The empty result
        // compares unequal to every exit status, so EXPECT_EQ(wait(...), 0) fails on it.
        return std::nullopt;
    }

  private:
    GPid pid_ = 0;
    bool exited_ = false;
    int stderr_fd_ = -1;
};

struct XWindowInfo {
    Window id = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    // Empty when the window has no such hint or the hint doesn't set decorations, which differs
    // from an explicit 0 (none wanted).
    std::optional<long> motif_decorations;
};

// Searches depth first, because a window manager may put a client inside a frame of its own, so it
// need not be a direct child of the root. Only a viewable window counts.
std::optional<XWindowInfo> find_window(Display* display, Window root, const char* title) {
    Window parent = 0, root_out = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_out, &parent, &children, &count)) return std::nullopt;
    std::optional<XWindowInfo> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == title) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, children[i], &attributes);
            XWindowInfo info{children[i], attributes.width, attributes.height,
                             attributes.map_state == IsViewable, std::nullopt};
            Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Success is also returned for a missing property, hence the checks on data and items.
            // Three items are enough to reach the decorations field.
            if (XGetWindowProperty(display, children[i], hints, 0, 5, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr && items >= 3) {
                // Xlib hands out format 32 data as an array of C long, even where long has 64
                // bits.
                auto* values = reinterpret_cast<long*>(data);
                // Flag bit 2 says that the decorations field, values[2], is valid. Flags 2 with
                // decorations 0 gives 0; flags 1 leaves the optional empty, whatever the field
                // holds.
                if (values[0] & 2) info.motif_decorations = values[2];
            }
            if (data) XFree(data);
            if (info.viewable) found = info;
        }
        if (name) XFree(name);
        // Also reached when the title matched but the window isn't viewable: its children are
        // still searched.
        if (!found) found = find_window(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

std::optional<XWindowInfo> wait_for_window(Display* display, const char* title) {
    std::optional<XWindowInfo> info;
    pump_until(
        [&] {
            // Each try overwrites info, so after a time-out it is empty rather than stale.
            info = find_window(display, DefaultRootWindow(display), title);
            return info.has_value();
        },
        30s);
    return info;
}

// The top-level client window of that title, mapped or not (an iconic one is not).
Window find_client(Display* display, Window root, const char* title) {
    Window parent = 0, root_out = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_out, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == title)
            found = children[i];
        if (name) XFree(name);
        if (!found) found = find_client(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// The window manager's WM_STATE of a client: NormalState or IconicState; none before it
// manages the window.
std::optional<long> wm_state(Display* display, Window window) {
    Atom property = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> state;
    // The property's type is WM_STATE as well, so the same atom serves for both; another type
    // would yield no items. The state is the first value.
    if (XGetWindowProperty(display, window, property, 0, 2, False, property, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && items >= 1)
        state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return state;
}

// Read from the root window, where the window manager publishes it; 0 if it is not set.
Window active_window(Display* display) {
    Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr && items == 1)
        active = static_cast<Window>(reinterpret_cast<long*>(data)[0]);
    if (data) XFree(data);
    return active;
}

void close_window(Display* display, Window window) {
    // Sends the message a title bar's close button causes, so the program shuts down by itself and
    // can return its own exit status.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib buffers requests; without the flush the event could stay here while the caller waits
    // for the launcher to exit.
    XFlush(display);
}

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and then there is no display to
        // close.
        if (display_) XCloseDisplay(display_);
    }
    Display* display_ = nullptr;
};

}  // namespace

TEST_F(LauncherTest, OpensUndecorated1280x800AndExitsZeroWhenClosed) {
    Launcher launcher;
    auto window = wait_for_window(display_, "KESTRAN");
    ASSERT_TRUE(window) << "no window \"KESTRAN\"";
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    // An empty optional is not equal to 0, so this also fails if the launcher set no decorations
    // hint.
    EXPECT_EQ(window->motif_decorations, 0) << "no system title bar or frame";
    std::this_thread::sleep_for(1s);  // let the page paint before it goes
    close_window(display_, window->id);
    EXPECT_EQ(launcher.wait(30s), 0);
}

TEST_F(LauncherTest, MinimizedStartWaitsForTheTrayWhichBringsTheWindowBack) {
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    // The autostart entry's argument.
    Launcher launcher({"--minimized"});
    std::optional<long> state;
    Window window = 0;
    ASSERT_TRUE(pump_until(
        [&] {
            window = find_client(display_, DefaultRootWindow(display_), "KESTRAN");
            // Window 0 is never queried: the X error it causes would end the test process under
            // Xlib's default handler.
            state = window ? wm_state(display_, window) : std::nullopt;
            return state.has_value();
        },
        30s))
        << "no managed window \"KESTRAN\"";
    EXPECT_EQ(state, IconicState) << "it never showed at its full size";
    // Stays so: nothing maps it once the page has loaded.
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }, 30s));
    // Leaves a second for a late map to show up before the state is read again.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(wm_state(display_, window), IconicState);

    ASSERT_TRUE(watcher.activate(watcher.items().front()));
    EXPECT_TRUE(pump_until([&] { return wm_state(display_, window) == NormalState; }, 10s));
    EXPECT_TRUE(pump_until([&] { return active_window(display_) == window; }, 10s)) << "in front";
    close_window(display_, window);
    EXPECT_EQ(launcher.wait(30s), 0);
}

TEST_F(LauncherTest, TrayQuitExitsZero) {
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    Launcher launcher;
    ASSERT_TRUE(wait_for_window(display_, "KESTRAN"));
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }, 30s));
    const std::string item = watcher.items().front();
    EXPECT_EQ(watcher.tooltip(item), "KESTRAN Launcher");
    auto path = watcher.menu_path(item);
    ASSERT_TRUE(path);
    auto menu = watcher.menu(item, *path);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1].label, "Выход");
    // The whole list is compared, so the icon must come in this one size.
    EXPECT_EQ(watcher.icon_sizes(item), (std::vector<std::pair<int, int>>{{128, 128}}))
        << "the program's icon";
    EXPECT_TRUE(watcher.activate(item));
    watcher.click(item, *path, menu[1].id);
    EXPECT_EQ(launcher.wait(30s), 0);
}

TEST_F(LauncherTest, SetupStepFailureIsFatal) {
    // Without a session bus the tray cannot be built, and there is no tray-less mode.
    Launcher launcher({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    // Waiting first also means that the error output below is complete when it is read.
    auto code = launcher.wait(60s);
    ASSERT_TRUE(code);
    // A crash by signal would be non-zero too; the message checked below tells the two apart.
    EXPECT_NE(*code, 0);
    const std::string output = launcher.error_output();
    EXPECT_TRUE(output.starts_with("Failed to setup app: tray: ")) << output;
}

namespace {

// The port in address is zero, so bind lets the kernel pick a free one and getsockname reads it
// back. The socket is closed before returning, so that the driver can bind the port itself.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

TEST_F(LauncherTest, AutomationLetsWebDriverDriveTheWindow) {
    const int port = free_port();
    // The Launcher class serves here for the driver process, which its destructor kills at the end
    // of the test.
    Launcher driver({"--port=" + std::to_string(port), "--host=127.0.0.1"}, {},
                    "/usr/bin/WebKitWebDriver");
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    // Requests fail until the driver listens, and a failed result converts to false, so this
    // doubles as the wait for its start.
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(client.Get("/status")); }, 20s));

    // The driver starts the launcher itself from this binary and these arguments, so the test
    // makes no Launcher for it.
    const Json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions",
             {{"binary", LAUNCHER_PATH}, {"args", Json::array({"--automation"})}}}}}}}};
    auto session = client.Post("/session", json_to_string(capabilities), "application/json");
    // First that a reply came at all, then its status, since session can't be dereferenced without
    // a reply.
    ASSERT_TRUE(session);
    ASSERT_EQ(session->status, 200) << session->body;
    const Json created = Json::parse(session->body);
    const std::string id = created["value"]["sessionId"];
    EXPECT_EQ(created["value"]["capabilities"]["browserName"], "KESTRAN Launcher");
    const std::string base = "/session/" + id;

    // One script returns both facts: the internals object exists in the page, and the page was
    // loaded from its own address.
    auto script = client.Post(
        base + "/execute/sync",
        R"({"script":"return [typeof window.__KESTRAN_INTERNALS__, location.href]","args":[]})",
        "application/json");
    ASSERT_TRUE(script);
    EXPECT_EQ(Json::parse(script->body)["value"],
              (Json{"object", "kestran://localhost/index.html"}));

    auto element = client.Post(base + "/element", R"({"using":"css selector","value":"body"})",
                               "application/json");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->status, 200) << element->body;

    auto shot = client.Get(base + "/screenshot");
    ASSERT_TRUE(shot);
    const std::string png = Json::parse(shot->body)["value"];
    // The prefix is the fixed file signature, so it holds for any picture; what the picture shows
    // is not checked.
    EXPECT_TRUE(png.starts_with("iVBORw0KGgo")) << "a base64 PNG";

    // Ends the session while the driver still runs, ahead of the destructor's kill.
    client.Delete(base);
}

}  // namespace kestran::test
