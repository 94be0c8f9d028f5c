import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { distSite, newContext, openIn, routeManifest } from "./browser.mjs";
import { screenshot } from "./shots.mjs";

const FEED_URL = "https://kestran-updates.objects.example.invalid/launcher/latest.json";

const env = distSite();

// The shell's object with an updater: "plugin:updater|check" answers `offer`; download and
// install wait until the test settles them, and download's progress goes out as events on the
// name the page chose.
function updaterShell({ offer, lang, checkError }) {
    localStorage.setItem("kestran.migrationWizardCompletedVersion", "0.1.4");
    if (lang) localStorage.setItem("kestran.lang", lang);
    const calls = [];
    const handlers = {};
    const waiting = {};
    window.__shellCalls = calls;
    window.__emit = (event, payload) => (handlers[event] ?? []).forEach((h) => h(payload));
    window.__channel = () => calls.find(([n]) => n === "plugin:updater|download")?.[1].onEvent;
    window.__settle = (name, ok, value) => {
        const w = waiting[name];
        delete waiting[name];
        if (ok) w.resolve(value ?? null);
        else w.reject(value);
    };
    const replies = {
        "plugin:autostart|is_enabled": true,
        "plugin:resources|close": null,
        check_game_status: {
            installPath: "/home/player/KESTRAN",
            executableFound: true,
            localVersion: "1.4.2",
            localBuild: 42,
            diskBytes: 1,
        },
        default_game_install_path: "/home/player/KESTRAN",
        fetch_directory_health: true,
        set_maintenance_flag: null,
    };
    window.__KESTRAN_INTERNALS__ = {
        invoke(name, args = {}) {
            calls.push([name, args]);
            if (name === "plugin:updater|check")
                return checkError ? Promise.reject(checkError) : Promise.resolve(offer);
            if (name === "plugin:updater|download" || name === "plugin:updater|install")
                return new Promise((resolve, reject) => (waiting[name] = { resolve, reject }));
            if (name === "fetch_manifest")
                return Promise.resolve({
                    launcher: { version: "0.1.4", min_required_version: "0.1.0", download_url: "" },
                    game: null,
                    maintenance: { active: false, message: "" },
                });
            if (name in replies) return Promise.resolve(replies[name]);
            return Promise.reject(`Command ${name} not found`);
        },
        listen(event, handler) {
            (handlers[event] ??= []).push(handler);
            return Promise.resolve(() => {
                handlers[event] = handlers[event].filter((h) => h !== handler);
            });
        },
    };
}

async function openPage({ shell, width = 1280, feedVersion = "v0.1.5", installPath } = {}) {
    const context = await newContext(env.browser, { width });
    const feedRequests = [];
    await context.route(`${FEED_URL}*`, (route) => {
        feedRequests.push(route.request().url());
        return route.fulfill({
            status: 200,
            contentType: "application/json",
            headers: { "Access-Control-Allow-Origin": "*" },
            body: JSON.stringify({ version: feedVersion, notes: "", platforms: {} }),
        });
    });
    await routeManifest(context);
    await context.route("**/api/**", (route) => route.fulfill({ status: 404, body: "" }));
    if (shell) await context.addInitScript(updaterShell, shell);
    if (installPath)
        await context.addInitScript(
            (p) => localStorage.setItem("kestran.installPath", p),
            installPath,
        );
    const { page, errors } = await openIn(context, env.site.url);
    return { context, page, errors, feedRequests };
}

const offer = { rid: 7, version: "0.1.5", currentVersion: "0.1.4", date: null, body: "" };
const calls = (page, name) =>
    page.evaluate((n) => window.__shellCalls.filter(([c]) => c === n), name);
const nav = (page) => page.getByRole("navigation");
const box = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());

describe("launcher self-update in the shell", () => {
    it("walks from the banner through download and install", async () => {
        const { context, page, errors } = await openPage({ shell: { offer, lang: "en" } });
        try {
            const banner = page.getByRole("status").filter({ hasText: "A new KESTRAN Launcher" });
            await banner.waitFor();
            // Between the title bar and the navigation bar.
            const [title, bar, navigation] = await Promise.all([
                box(page.getByRole("banner")),
                box(banner),
                box(nav(page)),
            ]);
            assert.equal(bar.top, title.bottom);
            assert.equal(navigation.top, bar.bottom);
            await page
                .getByTestId("latest-launcher-version")
                .filter({ hasText: "0.1.5" })
                .waitFor();
            await screenshot(page, "update-banner.png");

            await banner.getByRole("button", { name: "UPGRADE NOW" }).click();
            const modal = page.getByRole("dialog", { name: "A new KESTRAN Launcher is ready" });
            await modal.waitFor();
            await modal.getByText("Version 0.1.4 → 0.1.5").waitFor();
            const side = await modal
                .locator("> div")
                .first()
                .evaluate((el) => ({
                    share: Math.round(
                        (el.getBoundingClientRect().width /
                            el.parentElement.getBoundingClientRect().width) *
                            100,
                    ),
                    shown: getComputedStyle(el).display !== "none",
                }));
            assert.deepEqual(side, { share: 42, shown: true });
            await screenshot(page, "update-modal.png");

            await modal.getByRole("button", { name: "UPGRADE NOW" }).click();
            const overlay = page.getByRole("dialog", { name: "Please wait" });
            await overlay.getByText("Downloading the new launcher…").waitFor();
            await page.waitForFunction(() => window.__channel());
            await page.evaluate(() => {
                const ch = window.__channel();
                window.__emit(ch, { event: "Started", data: { contentLength: 1000 } });
                window.__emit(ch, { event: "Progress", data: { chunkLength: 400 } });
            });
            await overlay.getByText("40%").waitFor();
            await page.waitForTimeout(250); // the bar's width transition
            await screenshot(page, "update-progress.png");
            // The title bar stays above the overlay: the window can still be moved or closed.
            const onTop = await page.evaluate(() => {
                const close = document.querySelector('[aria-label="Close"]');
                const r = close.getBoundingClientRect();
                return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === close;
            });
            assert.equal(onTop, true);

            await page.evaluate(() => {
                window.__emit(window.__channel(), { event: "Finished" });
                window.__settle("plugin:updater|download", true);
            });
            const ready = page.getByRole("dialog", { name: "Ready to install" });
            await ready.waitFor();
            await screenshot(page, "update-ready.png");

            await ready.getByRole("button", { name: "INSTALL" }).click();
            await overlay.getByText("Upgrading to the new KESTRAN Launcher").waitFor();
            assert.deepEqual(await calls(page, "plugin:updater|install"), [
                ["plugin:updater|install", { rid: 7, restartAfterInstall: true }],
            ]);
            await screenshot(page, "update-installing.png");

            await page.evaluate(() =>
                window.__settle(
                    "plugin:updater|install",
                    false,
                    "update install: Permission denied (os error 13)",
                ),
            );
            await ready.getByText("update install: Permission denied (os error 13)").waitFor();
            await ready.getByRole("button", { name: "NOT NOW" }).click();
            await page
                .getByRole("status")
                .filter({ hasText: "finished downloading and is ready to install" })
                .getByRole("button", { name: "INSTALL" })
                .waitFor();
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it("hides the brand panel below 640 px and keeps a dismissed version away", async () => {
        const { context, page } = await openPage({ shell: { offer, lang: "en" }, width: 600 });
        try {
            const banner = page.getByRole("status").filter({ hasText: "A new KESTRAN Launcher" });
            await banner.getByRole("button", { name: "UPGRADE NOW" }).click();
            const modal = page.getByRole("dialog", { name: "A new KESTRAN Launcher is ready" });
            await modal.waitFor();
            assert.equal(
                await modal
                    .locator("> div")
                    .first()
                    .evaluate((el) => getComputedStyle(el).display),
                "none",
            );
            await modal.getByRole("button", { name: "LATER" }).click();
            await banner.getByRole("button", { name: "NOT NOW" }).click();
            await banner.waitFor({ state: "detached" });
            await page.reload();
            await page.getByRole("navigation").waitFor();
            await page.waitForFunction(() =>
                window.__shellCalls.some(([n]) => n === "plugin:updater|check"),
            );
            await page.waitForTimeout(200);
            assert.equal(await banner.count(), 0);
        } finally {
            await context.close();
        }
    });

    it("the SETTINGS tab: autostart, checks and the update check's classes", async () => {
        const { context, page, errors } = await openPage({
            shell: {
                offer: null,
                checkError:
                    "error sending request for url (https://kestran-updates.objects.example.invalid/launcher/latest.json)",
            },
        });
        try {
            await nav(page).getByRole("button", { name: "SETTINGS", exact: true }).click();
            const autostart = page.getByRole("checkbox", { name: "Автозапуск лаунчера" });
            await page.waitForFunction(
                () => document.querySelector('input[type="checkbox"]')?.checked === true,
            );
            assert.equal(await autostart.isChecked(), true);
            await page.getByRole("button", { name: "Проверить целостность файлов" }).waitFor();
            await page.getByRole("button", { name: "Проверить обновление лаунчера" }).click();
            await page.getByText(/^Сервер обновлений недоступен \(DNS\/CDN\)/).waitFor();
            const width = await box(page.getByRole("button", { name: "Сменить папку установки" }));
            assert.equal(width.width, 448);
            await screenshot(page, "settings-ru.png");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

describe("launcher self-update in web mode", () => {
    it("asks nothing of a shell, still shows the latest version, and settings say up to date", async () => {
        const { context, page, errors, feedRequests } = await openPage({
            installPath: "C:\\Games\\KESTRAN",
        });
        try {
            const corner = page.getByTestId("latest-launcher-version");
            await corner.filter({ hasText: "0.1.5" }).waitFor();
            assert.equal(await page.getByRole("status").count(), 0);
            assert.equal(feedRequests.length, 1);
            assert.match(feedRequests[0], /latest\.json\?t=\d+$/);
            const look = await corner.evaluate((el) => {
                const style = getComputedStyle(el);
                const pane = document
                    .getElementById("kestran-game-tab-pane")
                    .getBoundingClientRect();
                const r = el.getBoundingClientRect();
                return {
                    size: style.fontSize,
                    pointer: style.pointerEvents,
                    right: Math.round(pane.right - r.right),
                    bottom: Math.round(pane.bottom - r.bottom),
                };
            });
            assert.deepEqual(look, { size: "10px", pointer: "none", right: 16, bottom: 12 });
            // A reload inside the minute is answered by the session cache.
            await page.reload();
            await corner.filter({ hasText: "0.1.5" }).waitFor();
            assert.equal(feedRequests.length, 1);

            await nav(page).getByRole("button", { name: "SETTINGS", exact: true }).click();
            assert.equal(await page.getByText("Автозапуск лаунчера").count(), 0);
            await page.getByRole("button", { name: "Проверить обновление лаунчера" }).click();
            await page.getByText("Лаунчер актуален").waitFor();
            await page.getByRole("button", { name: "Проверить целостность файлов" }).click();
            await page.getByText("Desktop-only: verify_installed_game").waitFor();
            await screenshot(page, "settings-web-ru.png");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});
