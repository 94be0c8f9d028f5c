// Time from process start to the first paint of the page, and memory (PSS) of the process with
// its web processes after start: the launcher against MiniBrowser showing the same page.
// Both are measured from outside, on the X display, the same way, and show the same built front
// end: the launcher from its embedded table, MiniBrowser served from 127.0.0.1 (web mode).

// Before X11, whose macros (Success) clash with its names.
#include <httplib.h>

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

// Proportional set size: pages shared between the processes count once in the sum.
long rss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    }
    return 0;
}

// The process and every descendant (the web, network and GPU processes).
long tree_rss_kib(pid_t root) {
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
    long total = 0;
    for (pid_t pid : tree) total += rss_kib(pid);
    return total;
}

struct Sample {
    double paint_ms = 0;
    long rss_kib = 0;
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
                            0, attributes.width, attributes.height};
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (sample) {
        std::this_thread::sleep_for(std::chrono::seconds(2));  // settled after start
        sample->rss_kib = tree_rss_kib(pid);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sample;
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
        std::vector<double> paint, rss;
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
            subject.rss.push_back(static_cast<double>(sample->rss_kib) / 1024.0);
        }
    }
    std::printf("%-18s %14s %22s   (median of %d runs)\n", "", "first paint",
                "memory PSS (with web)", runs);
    for (auto& subject : subjects) {
        std::printf("%-18s %11.0f ms %19.1f MiB   window %dx%d\n", subject.name,
                    median(subject.paint), median(subject.rss), subject.width, subject.height);
    }
    std::printf("%-18s %13.2fx %21.2fx\n", "launcher/Mini",
                median(subjects[0].paint) / median(subjects[1].paint),
                median(subjects[0].rss) / median(subjects[1].rss));
    XCloseDisplay(display);
    server.stop();
    serving.join();
    return 0;
}
