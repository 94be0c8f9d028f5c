// The tray item on a private session bus, driven by a stand-in tray host: in process with the
// shell, and against the real launcher.

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "fake_watcher.h"
#include "lib/tray.h"
#include "shell_fixture.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestran::test {

namespace {

using namespace std::chrono_literals;

class TrayTest : public ShellFixture {
  protected:
    bool query(const char* op) {
        return page_invoke(std::string("plugin:window|") + op)["value"] == Json(true);
    }
    bool wait_for(const char* op, bool expected) {
        return pump_until([&] { return query(op) == expected; }, 10s);
    }
};

}  // namespace

TEST_F(TrayTest, MenuAndLeftClickBringTheWindowBackAndQuitEndsWithZero) {
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    setup_ = setup_tray;
    start_shell();
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }, 10s));
    const std::string item = watcher.items().front();

    EXPECT_EQ(watcher.tooltip(item), "KESTRAN Launcher");
    auto path = watcher.menu_path(item);
    ASSERT_TRUE(path);
    auto menu = watcher.menu(item, *path);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].label, "Показать KESTRAN");
    EXPECT_EQ(menu[1].label, "Выход");
    EXPECT_TRUE(menu[0].enabled && menu[1].enabled);

    // Hidden while a game runs: the left click (Activate) shows and focuses it.
    app_->windows().hide("main");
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
    pump_for(300ms);
    EXPECT_FALSE(query("is_visible"));
    app_->windows().show("main");
    ASSERT_TRUE(wait_for("is_visible", true));

    // Minimized stays minimized.
    EXPECT_EQ(page_invoke("plugin:window|minimize")["value"], nullptr);
    ASSERT_TRUE(wait_for("is_minimized", true));
    ASSERT_TRUE(watcher.activate(item));
    pump_for(300ms);
    EXPECT_TRUE(query("is_minimized"));

    EXPECT_FALSE(app_->exit_code());
    watcher.click(item, *path, menu[1].id);
    EXPECT_TRUE(pump_until([&] { return app_->exit_code().has_value(); }, 10s));
    EXPECT_EQ(app_->exit_code(), 0);
}

namespace {

// The real launcher as a child process.
class Launcher {
  public:
    explicit Launcher(std::vector<std::string> args = {}) {
        std::vector<char*> argv;
        std::string program = LAUNCHER_PATH;
        argv.push_back(program.data());
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                           nullptr, &pid_, &error)) {
            ADD_FAILURE() << error->message;
            g_clear_error(&error);
        }
    }
    ~Launcher() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended within the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

  private:
    GPid pid_ = 0;
    bool exited_ = false;
};

struct XWindowInfo {
    Window id = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    std::optional<long> motif_decorations;
};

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
            if (XGetWindowProperty(display, children[i], hints, 0, 5, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr && items >= 3) {
                auto* values = reinterpret_cast<long*>(data);
                if (values[0] & 2) info.motif_decorations = values[2];
            }
            if (data) XFree(data);
            if (info.viewable) found = info;
        }
        if (name) XFree(name);
        if (!found) found = find_window(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

std::optional<XWindowInfo> wait_for_window(Display* display, const char* title) {
    std::optional<XWindowInfo> info;
    pump_until(
        [&] {
            info = find_window(display, DefaultRootWindow(display), title);
            return info.has_value();
        },
        30s);
    return info;
}

void close_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }
    Display* display_ = nullptr;
};

}  // namespace

TEST_F(LauncherTest, OpensUndecorated1280x800AndExitsZeroWhenClosed) {
    // The autostart entry's argument changes nothing.
    Launcher launcher({"--minimized"});
    auto window = wait_for_window(display_, "KESTRAN");
    ASSERT_TRUE(window) << "no window \"KESTRAN\"";
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_EQ(window->motif_decorations, 0) << "no system title bar or frame";
    std::this_thread::sleep_for(1s);  // let the page paint before it goes
    close_window(display_, window->id);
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
    EXPECT_TRUE(watcher.activate(item));
    watcher.click(item, *path, menu[1].id);
    EXPECT_EQ(launcher.wait(30s), 0);
}

}  // namespace kestran::test
