// The WebView2 host of one window against the fake runtime (beside this program as
// WebView2Loader.dll): what the launcher's run does not reach. The channel in both directions,
// call_async through the protocol's evaluate, the snapshot, the bounds following the window, new
// windows to the opener, the restart after the browser process ends and the give-up after the
// second end, and every reference given back (needs a display).

#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/win32/webview2_host.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {
namespace {

// Tasks the host hands to setup.post. They run only inside pump_until, so work the host has posted
// stands still while a test is not pumping. The queue is global and outlives a Page: tasks left
// over from one are run by the next pump.
std::deque<std::function<void()>> g_posted;

// Dispatches the thread's messages and the posted tasks until `done` or half a minute.
bool pump_until(const std::function<bool()>& done) {
    // Counts only the sleeps, 6000 of 5 ms, so slow handlers make the real wait longer.
    for (int waited = 0; waited < 30000; waited += 5) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Tasks added by a running task are run in the same round; window messages they cause wait
        // for the next one.
        while (!g_posted.empty()) {
            // Taken off the queue before it runs, so that a task which posts more work, or pumps,
            // does not find itself still at the front.
            auto task = std::move(g_posted.front());
            g_posted.pop_front();
            task();
        }
        // Asked after the draining, so even a condition that already holds gets one round of
        // messages and tasks.
        if (done()) return true;
        ::Sleep(5);
    }
    return done();
}

// Names the file the fake runtime reports to and passes the name through the environment. Make it
// before the Page, whose host starts the runtime, and let it outlive the Page so that the lines
// written during teardown can still be read.
class Report {
  public:
    Report() {
        wchar_t temp[MAX_PATH]{};
        ::GetTempPathW(MAX_PATH, temp);
        // The tick count keeps the reports of separate runs apart.
        path_ = std::wstring(temp) + L"kestran-host-report-" + std::to_wstring(::GetTickCount()) +
                L".txt";
        ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_REPORT", path_.c_str());
        ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_NEW_WINDOW", L"1");
    }
    // Clears the switches, including the one a test sets for itself, so that the next test does
    // not inherit them.
    ~Report() {
        ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_NEW_WINDOW", nullptr);
        ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_FAIL", nullptr);
        ::DeleteFileW(path_.c_str());
    }
    // Opens the file afresh on each call, since it grows while the test runs. A file not there yet
    // reads as having no lines, which lets pump_until simply ask again.
    bool has(const std::string& part) const {
        std::ifstream in(path_.c_str());
        for (std::string line; std::getline(in, line);)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // Matches at the start of a line, so the same words further along in another entry are not
    // counted.
    int count(const std::string& start) const {
        std::ifstream in(path_.c_str());
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.starts_with(start);
        return n;
    }
    std::string text() const {
        std::ifstream in(path_.c_str());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    std::wstring path_;
};

// GetModuleHandleW does not load anything: with no such library in the process the answer is {-1,
// -1}, which cannot be mistaken for the {0, 0} of a full clean-up. A library without the export
// gives the same.
std::pair<long, long> fake_counts() {
    HMODULE fake = ::GetModuleHandleW(L"WebView2Loader.dll");
    if (fake == nullptr) return {-1, -1};
    auto counts = reinterpret_cast<void (*)(long*, long*)>(
        reinterpret_cast<void*>(::GetProcAddress(fake, "KestranFakeWebView2Counts")));
    long live = -1, kept = -1;
    if (counts) counts(&live, &kept);
    return {live, kept};
}

// A window, its host and a record of what the host called back with. The callbacks hold `this`, so
// a Page must stay where it was made. Members are destroyed in reverse order: the host goes while
// its window still exists, and the lists go last, after both callers.
struct Page {
    std::vector<std::pair<std::string, std::string>> messages;  // text, sender
    std::vector<std::string> opened;
    std::vector<std::string> failures;
    std::unique_ptr<Window> window;
    std::unique_ptr<WebView2Host> host;

    Page() {
        WindowSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.decorations = false;
        auto made = Window::create(spec, {.resized = [this] {
                                       // The window can report a size before the host has been
                                       // started.
                                       if (host) host->resize();
                                   }});
        // ASSERT cannot be used in a constructor, so a failure leaves `host` null and the test
        // checks that.
        EXPECT_TRUE(made);
        if (!made) return;
        window = std::move(*made);
        HostSetup setup;
        setup.url = "http://kestran.localhost/index.html";
        // The first message has to carry this value, which shows that the script reached the page.
        setup.startup_script = R"(const KEY = "k1";)";
        setup.origin = "http://kestran.localhost";
        setup.user_data_folder = L"C:\\users\\test\\AppData\\Local\\host-test";
        setup.serve_asset = [](std::string_view url) -> std::optional<Asset> {
            // The three bytes and the type return in the report as "200 text/html 3"; any other
            // address gives nothing and must become a 404.
            if (url == "http://kestran.localhost/index.html")
                return Asset{{'<', 'p', '>'}, "text/html"};
            return std::nullopt;
        };
        setup.message = [this](std::string text, MessageSource source) {
            EXPECT_TRUE(source.main_frame);
            messages.emplace_back(std::move(text), source.url);
        };
        setup.open_url = [this](const std::string& url) { opened.push_back(url); };
        setup.failed = [this](const std::string& reason) { failures.push_back(reason); };
        setup.post = [](std::function<void()> task) { g_posted.push_back(std::move(task)); };
        host = WebView2Host::start(window->hwnd(), std::move(setup));
    }
};

TEST(WebView2Host, CarriesThePageAndGivesEveryReferenceBack) {
    // The same steps with both timings of the fake's completions, since a callback may arrive
    // before the call that asked for it has returned.
    for (const wchar_t* now : {L"0", L"1"}) {
        SCOPED_TRACE(now[0] == L'1' ? "completions at once" : "completions later");
        ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_NOW", now);
        Report report;
        {
            Page page;
            ASSERT_TRUE(page.host);
            // Calls made before the page is there wait for it.
            std::optional<Result<Json>> early;
            page.host->call_async("return 1", [&](Result<Json> r) { early = std::move(r); });
            ASSERT_TRUE(pump_until([&] { return page.messages.size() == 2 && early; }))
                << report.text();
            EXPECT_TRUE(report.has("loader C:\\users\\test\\AppData\\Local\\host-test"));
            EXPECT_TRUE(report.has("fetch http://kestran.localhost/index.html 200 text/html 3"))
                << report.text();
            EXPECT_TRUE(report.has("fetch http://kestran.localhost/no-such-asset.js 404 - 0"))
                << report.text();
            // Both messages reach the core with their senders: it drops the stranger's.
            EXPECT_EQ(page.messages[0].second, "http://kestran.localhost/index.html");
            EXPECT_NE(page.messages[0].first.find(R"("key":"k1")"), std::string::npos);
            EXPECT_EQ(page.messages[1].second, "http://elsewhere.example/index.html");
            EXPECT_EQ(page.host->url(), "http://kestran.localhost/index.html");
            ASSERT_TRUE(pump_until([&] { return !page.opened.empty(); })) << report.text();
            EXPECT_EQ(page.opened, std::vector<std::string>{"https://example.com/news"});
            EXPECT_TRUE(report.has("new-window handled=1"));

            // The protocol's evaluate waits for the async body's promise.
            ASSERT_TRUE(*early) << early->error();
            // The fake answers 3 whatever `return 1` would give on a real page.
            EXPECT_EQ(**early, Json(3));
            // The body stands on lines of its own inside the async function, so a line comment at
            // its end cannot swallow the closing brace. The `\n` is two characters here, as in the
            // JSON.
            const std::string evaluated =
                R"x(devtools Runtime.evaluate {"expression":"(async () => {\nreturn 1\n})()",)x"
                R"x("awaitPromise":true,"returnByValue":true})x";
            EXPECT_TRUE(report.has(evaluated)) << report.text();

            page.host->evaluate("window.answer(1)");
            EXPECT_TRUE(pump_until([&] { return report.has("execute window.answer(1)"); }));

            std::optional<Result<std::vector<std::uint8_t>>> png;
            page.host->snapshot([&](auto r) { png = std::move(r); });
            ASSERT_TRUE(pump_until([&] { return png.has_value(); }));
            ASSERT_TRUE(*png);
            EXPECT_EQ((*png)->size(), 8u);

            ::SetWindowPos(page.window->hwnd(), nullptr, 0, 0, 700, 500,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // Read back instead of assuming 700 x 500, which a minimum size could enlarge.
            RECT client{};
            ::GetClientRect(page.window->hwnd(), &client);
            EXPECT_TRUE(pump_until([&] {
                return report.has("bounds " + std::to_string(client.right) + "x" +
                                  std::to_string(client.bottom));
            })) << report.text();
            EXPECT_TRUE(page.failures.empty());
        }
        // The Page is gone, but releases may still be waiting as messages or posted tasks, so the
        // counts are polled.
        EXPECT_TRUE(pump_until([] {
            return fake_counts() == std::pair<long, long>{0, 0};
        })) << fake_counts().first
            << " alive, " << fake_counts().second << " kept";
        EXPECT_TRUE(report.has("close"));
        EXPECT_FALSE(report.has("handler-qi wrong"));
        EXPECT_FALSE(report.has("handler-left-registered"));
        EXPECT_FALSE(report.has("remove-unknown-token"));
    }
    ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_NOW", nullptr);
}

TEST(WebView2Host, StartsOverOnceWhenTheBrowserEndsThenGivesUp) {
    Report report;
    ::SetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_FAIL", L"browser");
    {
        Page page;
        ASSERT_TRUE(pump_until([&] { return !page.failures.empty(); })) << report.text();
        // Exactly one entry: the first end of the browser must bring a restart, not a report.
        EXPECT_EQ(page.failures,
                  std::vector<std::string>{"the WebView2 browser process ended again"});
        // One start and one restart. A third would mean that the host had not given up.
        EXPECT_EQ(report.count("loader "), 2) << report.text();
        EXPECT_EQ(report.count("loaded http://kestran.localhost/index.html"), 2) << report.text();
        // Calls fail at once now.
        std::optional<Result<Json>> answer;
        page.host->call_async("return 1", [&](Result<Json> r) { answer = std::move(r); });
        // Nothing is pumped in between, so the callback has to have run inside call_async.
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
    }
    EXPECT_TRUE(pump_until([] {
        return fake_counts() == std::pair<long, long>{0, 0};
    })) << fake_counts().first
        << " alive, " << fake_counts().second << " kept";
}

}  // namespace
}  // namespace kestran::shell::win32
