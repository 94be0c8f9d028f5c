// Time from process start to the first paint of the page, and memory (PSS, and private memory
// beside it) of the process with its web processes after start: the launcher against
// MiniBrowser showing the same page, the GAME tab: the launcher's profile is taken past its
// first-run wizard once before the runs, as MiniBrowser's web mode never shows it.
// Both are measured from outside, on the X display, the same way, and show the same built front
// end: the launcher from its embedded table, MiniBrowser served from 127.0.0.1 (web mode).

// Before X11, whose macros (Success) clash with its names.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

std::optional<unsigned long> window_pid(Display* display, Window window) {
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0) return std::nullopt;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

// The largest viewable window that a process owns.
Window find_window(Display* display, Window parent, pid_t pid, int& best_area) {
    Window root, up;
    Window* children = nullptr;
    unsigned count = 0;
    Window best = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            auto owner = window_pid(display, children[i]);
            const int area = attributes.width * attributes.height;
            if (owner && *owner == static_cast<unsigned long>(pid) && area > best_area) {
                best_area = area;
                best = children[i];
            }
        }
        if (Window inner = find_window(display, children[i], pid, best_area)) best = inner;
    }
    if (children) XFree(children);
    return best;
}

bool shows_page(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    // Lower middle: below any toolbar and clear of the placeholder's text.
    XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height * 3 / 4, 1,
                              1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int red = static_cast<int>((pixel >> 16) & 0xff);
    const int green = static_cast<int>((pixel >> 8) & 0xff);
    const int blue = static_cast<int>(pixel & 0xff);
    // Both pages paint a dark background; before that the window shows the toolkit's light
    // background or nothing (black).
    const bool black = red == 0 && green == 0 && blue == 0;
    return !black && red < 64 && green < 64 && blue < 64;
}

struct Memory {
    long pss_kib = 0;      // proportional: pages shared between the processes count once
    long private_kib = 0;  // pages of this process alone
};

Memory memory_of(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    Memory memory;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) memory.pss_kib = std::stol(line.substr(4));
        if (line.rfind("Private_Clean:", 0) == 0) memory.private_kib += std::stol(line.substr(14));
        if (line.rfind("Private_Dirty:", 0) == 0) memory.private_kib += std::stol(line.substr(14));
    }
    return memory;
}

// The process and every descendant (the web, network and GPU processes).
Memory tree_memory(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        parents.emplace_back(std::stoi(name), ppid);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parents) {
            if (ppid == tree[i]) tree.push_back(pid);
        }
    }
    Memory total;
    for (pid_t pid : tree) {
        const Memory one = memory_of(pid);
        total.pss_kib += one.pss_kib;
        total.private_kib += one.private_kib;
    }
    return total;
}

struct Sample {
    double paint_ms = 0;
    Memory memory;
    int width = 0, height = 0;  // of the window that showed the page
};

// With a size, the window is brought to it as soon as it appears: the web view's surfaces grow
// with the window, so both programs are measured at the launcher's size.
std::optional<Sample> measure(Display* display, std::vector<std::string> argv, int width = 0,
                              int height = 0) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const auto start = Clock::now();
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid, nullptr))
        return std::nullopt;
    std::optional<Sample> sample;
    bool resized = false;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        int area = 0;
        Window window = find_window(display, DefaultRootWindow(display), pid, area);
        if (window != 0 && width > 0 && !resized) {
            XResizeWindow(display, window, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
            XFlush(display);
            resized = true;
        }
        if (window != 0 && shows_page(display, window)) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, window, &attributes);
            sample = Sample{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                            {},
                            attributes.width,
                            attributes.height};
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (sample) {
        std::this_thread::sleep_for(std::chrono::seconds(2));  // settled after start
        sample->memory = tree_memory(pid);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sample;
}

// Takes the launcher's profile (the user folders that with_display.sh made for this run) past
// the first-run wizard through WebDriver: the page stores that the wizard is done and reloads
// until it comes up past it, and the launcher ends with the session, its storage written.
bool pass_the_wizard() {
    httplib::Server probe;
    const int port = probe.bind_to_any_port("127.0.0.1");
    probe.stop();
    std::string port_arg = "--port=" + std::to_string(port);
    std::string driver_path = "/usr/bin/WebKitWebDriver", host_arg = "--host=127.0.0.1";
    char* args[] = {driver_path.data(), port_arg.data(), host_arg.data(), nullptr};
    GPid driver = 0;
    if (!g_spawn_async(nullptr, args, nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &driver, nullptr))
        return false;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60);
    auto post = [&](const std::string& path, const nlohmann::json& body) {
        auto res = client.Post(path, body.dump(), "application/json");
        if (!res || res->status != 200) return nlohmann::json();
        return nlohmann::json::parse(res->body, nullptr, false).value("value", nlohmann::json());
    };
    bool passed = false;
    for (int i = 0; i < 200 && !client.Get("/status"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto session =
        post("/session", {{"capabilities",
                           {{"alwaysMatch",
                             {{"webkitgtk:browserOptions",
                               {{"binary", LAUNCHER_PATH}, {"args", {"--automation"}}}}}}}}});
    if (session.contains("sessionId")) {
        const std::string base = "/session/" + session["sessionId"].get<std::string>();
        auto run = [&](const std::string& script) {
            return post(base + "/execute/sync",
                        {{"script", script}, {"args", nlohmann::json::array()}});
        };
        auto until = [&](const std::string& script) {
            const auto end = Clock::now() + std::chrono::seconds(30);
            while (Clock::now() < end) {
                if (run(script) == true) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        };
        until(
            "return document.readyState === 'complete' && "
            "!!document.getElementById('root')?.firstChild");
        // The web process stores in its own time: reload until the page comes up past it.
        for (int attempt = 0; attempt < 20 && !passed; ++attempt) {
            run("localStorage.setItem('kestran.migrationWizardCompletedVersion', '0.1.4'); "
                "window.__beforeReload = true; location.reload()");
            until(
                "return document.readyState === 'complete' && !window.__beforeReload && "
                "!!document.querySelector('nav button, [data-step]')");
            passed = run("return !!document.querySelector('nav button')") == true;
        }
        client.Delete(base);
    }
    kill(driver, SIGTERM);
    waitpid(driver, nullptr, 0);
    return passed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Windows come and go while we walk the tree.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display: run it under tests/shell/with_display.sh\n");
        return 2;
    }
    struct Subject {
        const char* name;
        std::vector<std::string> argv;
        std::vector<double> paint, pss, own;
        int width = 0, height = 0;
    };
    // The same files that the launcher embeds, over HTTP: module scripts do not load from file:.
    httplib::Server server;
    if (!server.set_mount_point("/", FRONTEND_DIST)) {
        std::fprintf(stderr, "no front end at %s\n", FRONTEND_DIST);
        return 2;
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/";
    if (!pass_the_wizard()) {
        std::fprintf(stderr, "could not take the launcher's profile past its first-run wizard\n");
        server.stop();
        serving.join();
        return 1;
    }
    Subject subjects[] = {
        {"kestran-launcher", {LAUNCHER_PATH}, {}, {}},
        {"MiniBrowser", {kMiniBrowser, page}, {}, {}},
    };
    std::pair<int, int> size{0, 0};
    for (int i = 0; i < runs; ++i) {
        for (auto& subject : subjects) {
            // MiniBrowser opens smaller than the launcher's window unless told otherwise.
            const bool launcher = &subject == &subjects[0];
            auto sample = launcher ? measure(display, subject.argv)
                                   : measure(display, subject.argv, size.first, size.second);
            if (!sample) {
                std::fprintf(stderr, "%s: no paint within 30 s\n", subject.name);
                server.stop();
                serving.join();
                return 1;
            }
            if (launcher) size = {sample->width, sample->height};
            subject.width = sample->width;
            subject.height = sample->height;
            subject.paint.push_back(sample->paint_ms);
            subject.pss.push_back(static_cast<double>(sample->memory.pss_kib) / 1024.0);
            subject.own.push_back(static_cast<double>(sample->memory.private_kib) / 1024.0);
        }
    }
    std::printf("%-18s %14s %22s %16s   (median of %d runs, GAME tab on both)\n", "", "first paint",
                "memory PSS (with web)", "private memory", runs);
    for (auto& subject : subjects) {
        std::printf("%-18s %11.0f ms %19.1f MiB %12.1f MiB   window %dx%d\n", subject.name,
                    median(subject.paint), median(subject.pss), median(subject.own), subject.width,
                    subject.height);
    }
    std::printf("%-18s %13.2fx %21.2fx %15.2fx\n", "launcher/Mini",
                median(subjects[0].paint) / median(subjects[1].paint),
                median(subjects[0].pss) / median(subjects[1].pss),
                median(subjects[0].own) / median(subjects[1].own));
    XCloseDisplay(display);
    server.stop();
    serving.join();
    return 0;
}
