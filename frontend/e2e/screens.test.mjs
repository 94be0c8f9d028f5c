import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { distSite, newContext, openIn, routeManifest, webManifest } from "./browser.mjs";
import { screenshot } from "./shots.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const NEWS_ORIGIN = "https://news.example.invalid";
const newsPage = readFileSync(
    join(here, "..", "src", "news", "fixtures", "news-page.html"),
    "utf8",
);
const cardImages = [
    readFileSync(join(here, "fixtures", "news-1.jpg")),
    readFileSync(join(here, "fixtures", "news-2.jpg")),
];

// What the web deployment's /api/news would answer.
const feed = {
    items: [
        {
            id: "season-two-launch",
            title: "Season Two is live",
            summary:
                "A new sector opens beyond the Drift: twelve star systems, a ranked ladder with weekly seasons, and three ship hulls built for long-range patrols. Squads that clear the opening operation before the end of the month keep its banner for good, and every pilot who logs in during launch week receives the commemorative hull paint, a hangar trophy and a double-experience weekend that stacks with existing boosters.",
            url: `${NEWS_ORIGIN}/news/season-two-launch/`,
            published_at: "2026-11-30",
            image_url: `${NEWS_ORIGIN}/images/season-two.jpg`,
        },
        {
            id: "patch-1-4",
            title: "Patch 1.4 notes",
            summary:
                "Flight model tuning, faster hangar loading, and fixes for docking on moving carriers.",
            url: `${NEWS_ORIGIN}/news/patch-1-4`,
            published_at: "2026-11-12",
            image_url: `${NEWS_ORIGIN}/img/patch.jpg`,
        },
        {
            id: "dev-diary-7",
            title: "Dev diary #7",
            url: `${NEWS_ORIGIN}/news/dev-diary-7`,
        },
    ],
};

const env = distSite();

// Stands in for the desktop shell: answers commands by name, records every call, and holds the
// commands named in `held` until the test settles them. Those in `failing` reject with their text.
function fakeShell({ replies, held, completed, failing = {} }) {
    if (completed) localStorage.setItem("kestran.migrationWizardCompletedVersion", completed);
    const calls = [];
    const waiting = {};
    window.__shellCalls = calls;
    window.__settle = (name, ok, value) => {
        const w = waiting[name];
        delete waiting[name];
        if (ok) w.resolve(value);
        else w.reject(value);
    };
    window.__held = () => Object.keys(waiting);
    window.__KESTRAN_INTERNALS__ = {
        invoke(name, args = {}) {
            calls.push([name, args]);
            if (held.includes(name)) {
                return new Promise((resolve, reject) => (waiting[name] = { resolve, reject }));
            }
            if (name in failing) return Promise.reject(failing[name]);
            if (name in replies) return Promise.resolve(replies[name]);
            return Promise.reject(`Command ${name} not found`);
        },
        listen: () => Promise.resolve(() => {}),
    };
}

const FEED_URL = "https://feed.example.invalid/news.json";

async function openPage({ shell, news = { status: 200, body: feed }, manifestFeed } = {}) {
    const context = await newContext(env.browser);
    const newsRequests = [];
    // The manifest's own feed, fetched by the page inside the shell.
    if (manifestFeed) {
        await context.route(FEED_URL, (route) => {
            newsRequests.push(route.request().url());
            if (manifestFeed.status === 0) return route.abort("connectionrefused");
            return route.fulfill({
                status: manifestFeed.status,
                contentType: "application/json",
                headers: { "Access-Control-Allow-Origin": "*" },
                body: JSON.stringify(manifestFeed.body),
            });
        });
    }
    await routeManifest(context);
    await context.route("**/api/catalog-health*", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: '{"ok":true}' }),
    );
    await context.route("**/api/news", (route) => {
        newsRequests.push(route.request().url());
        return route.fulfill({
            status: news.status,
            contentType: "application/json",
            body: JSON.stringify(news.body),
        });
    });
    // Card images, and the article pages a click opens.
    await context.route(`${NEWS_ORIGIN}/**`, (route) => {
        const url = route.request().url();
        if (/\.(jpg|png|webp)$/.test(url)) {
            const body = cardImages[url.includes("season-two") ? 0 : 1];
            return route.fulfill({ status: 200, contentType: "image/jpeg", body });
        }
        return route.fulfill({ status: 200, contentType: "text/html", body: "<p>article</p>" });
    });
    await context.route("https://cdn.example.invalid/**", (route) =>
        route.fulfill({ status: 200, contentType: "image/jpeg", body: cardImages[1] }),
    );
    if (shell) await context.addInitScript(fakeShell, shell);
    const { page, errors } = await openIn(context, env.site.url);
    return { context, page, errors, newsRequests };
}

const nav = (page) => page.getByRole("navigation");
const tab = (page, name) => nav(page).getByRole("button", { name, exact: true });
const cardTitles = (page) => page.locator("article h3").allTextContents();
const shellCalls = (page, name) =>
    page.evaluate((n) => window.__shellCalls.filter(([c]) => c === n), name);
const waitStep = (page, step) =>
    page.waitForFunction(
        (s) => document.querySelector("[data-step]")?.getAttribute("data-step") === s,
        step,
        { timeout: 5_000 },
    );

describe("HOME tab, web mode", () => {
    it("lists the feed's cards and keeps them across tab changes", async () => {
        const { context, page, errors, newsRequests } = await openPage();
        try {
            assert.equal(await page.locator("[data-step]").count(), 0);
            const heading = page.locator("h2", { hasText: "Новости KESTRAN" });
            // Mounted from the start, hidden while GAME shows.
            assert.equal(await heading.count(), 1);
            assert.equal(await heading.isVisible(), false);

            await tab(page, "HOME").click();
            await page.locator("article").first().waitFor();
            assert.deepEqual(await cardTitles(page), [
                "Season Two is live",
                "Patch 1.4 notes",
                "Dev diary #7",
            ]);
            const first = page.locator("article").first();
            await page.waitForFunction(
                () => document.querySelector("article img")?.naturalWidth > 0,
            );
            const look = await first.evaluate((el) => {
                const img = el.querySelector("img").getBoundingClientRect();
                const summary = el.querySelector("p");
                return {
                    clamped: summary.scrollHeight > summary.clientHeight,
                    ratio: Math.round((img.width / img.height) * 100) / 100,
                    summaryLines: Math.round(
                        summary.getBoundingClientRect().height /
                            parseFloat(getComputedStyle(summary).lineHeight),
                    ),
                    time: el.querySelector("time").textContent,
                };
            });
            assert.deepEqual(look, {
                clamped: true,
                ratio: 1.78,
                summaryLines: 3,
                time: "2026-11-30",
            });
            const panelWidth = await heading.evaluate(
                (h) => h.parentElement.getBoundingClientRect().width,
            );
            assert.equal(panelWidth, 672);
            assert.equal(await page.locator("article").nth(2).locator("img").count(), 0);
            const credit = page.getByRole("link", { name: "Spotify" });
            assert.equal(await credit.getAttribute("target"), "_blank");
            assert.equal(
                await credit.evaluate((a) => getComputedStyle(a).color),
                "rgb(255, 43, 214)",
            );
            await screenshot(page, "news-ru.png");

            await page
                .getByRole("group", { name: "Language" })
                .getByRole("button", { name: "EN" })
                .click();
            await page.getByRole("heading", { name: "KESTRAN News" }).waitFor();
            await page.getByRole("button", { name: "Open news.example.invalid/news" }).waitFor();
            assert.equal(await page.getByRole("button", { name: "Read more" }).count(), 3);
            await screenshot(page, "news-en.png");
            // The list scrolls inside its own panel; the page never does.
            const scrolled = await page.evaluate(() => {
                const panel = [...document.querySelectorAll("h2")].find(
                    (h) => h.textContent === "KESTRAN News",
                ).parentElement;
                const scrollable = panel.scrollHeight > panel.clientHeight;
                panel.scrollTop = panel.scrollHeight;
                return { scrollable, pageScroll: document.scrollingElement.scrollTop };
            });
            assert.deepEqual(scrolled, { scrollable: true, pageScroll: 0 });
            await page.getByRole("link", { name: "Spotify" }).waitFor();
            await screenshot(page, "news-en-end.png");

            const [popup] = await Promise.all([
                context.waitForEvent("page"),
                page.getByRole("button", { name: "Read more" }).nth(1).click(),
            ]);
            await popup.waitForLoadState();
            assert.equal(popup.url(), `${NEWS_ORIGIN}/news/patch-1-4`);
            await popup.close();

            // The root's warm-up and the panel share one load; tab changes and the language
            // switch are answered from the cache.
            await tab(page, "GAME").click();
            assert.equal(
                await page.getByRole("heading", { name: "KESTRAN News" }).isVisible(),
                false,
            );
            await tab(page, "HOME").click();
            assert.deepEqual((await cardTitles(page)).length, 3);
            assert.equal(newsRequests.length, 1);
            assert.equal(new URL(newsRequests[0]).pathname, "/api/news");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it("shows the upstream text once four attempts have failed", async () => {
        const { context, page, newsRequests } = await openPage({
            news: { status: 502, body: { ok: false } },
        });
        try {
            await tab(page, "HOME").click();
            await page.getByText("Загрузка ленты…").waitFor();
            const alert = page.getByRole("alert");
            await alert.waitFor({ timeout: 10_000 });
            assert.match(
                await alert.textContent(),
                /^Прокси новостей не смог загрузить news\.example\.invalid\./,
            );
            assert.equal(
                await alert.evaluate((el) => getComputedStyle(el).color),
                "rgb(252, 211, 77)",
            );
            assert.equal(newsRequests.length, 4);
            await screenshot(page, "news-error-ru.png");
        } finally {
            await context.close();
        }
    });
});

const shellReplies = {
    fetch_manifest: webManifest(),
    fetch_directory_health: true,
    set_maintenance_flag: null,
    fetch_public_page_html: newsPage,
    detect_legacy_launcher: { found_count: 2, detail: "" },
    uninstall_legacy_launcher: { attempted: true, removed_count: 2, detail: "" },
    "plugin:shell|open": null,
};

describe("inside the shell", () => {
    it("scrapes the news page when the manifest names no feed", async () => {
        const { context, page, errors } = await openPage({
            shell: { replies: shellReplies, held: [], completed: "0.1.4" },
        });
        try {
            await tab(page, "HOME").click();
            await page.locator("article").first().waitFor();
            assert.deepEqual(await cardTitles(page), [
                "Season Two is live",
                "Patch 1.4 notes",
                "Dev diary #7",
            ]);
            // The browser's document parser decodes the page's character references.
            await page.getByText("New sector, new ships & a ranked ladder.").waitFor();
            const fetches = await shellCalls(page, "fetch_public_page_html");
            assert.deepEqual(fetches, [["fetch_public_page_html", { url: `${NEWS_ORIGIN}/news` }]]);
            assert.deepEqual(await shellCalls(page, "detect_legacy_launcher"), []);
            await page.getByRole("button", { name: "Подробнее" }).first().click();
            await page.waitForFunction(() =>
                window.__shellCalls.some(([c]) => c === "plugin:shell|open"),
            );
            assert.deepEqual(await shellCalls(page, "plugin:shell|open"), [
                ["plugin:shell|open", { path: `${NEWS_ORIGIN}/news/season-two-launch/` }],
            ]);
            await screenshot(page, "news-shell-ru.png");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    // The page is unreachable (a DNS failure in the native fetch) and the manifest arrives while
    // its scrape is still trying: the panel ends on what the manifest's feed gives.
    const PAGE_DOWN = "error sending request for url (https://news.example.invalid/news)";
    const withFeed = { ...webManifest(), news_feed_url: ` ${FEED_URL} ` };
    for (const { what, manifestFeed, want } of [
        {
            what: "shows the feed's cards once the manifest names it",
            manifestFeed: { status: 200, body: feed },
            want: { titles: ["Season Two is live", "Patch 1.4 notes", "Dev diary #7"] },
        },
        {
            what: "shows the feed's own error when both fail",
            manifestFeed: { status: 502, body: { ok: false } },
            want: { alert: /^Прокси новостей не смог загрузить news\.example\.invalid\./ },
        },
        {
            what: "names the cause, not the web route, when both are unreachable",
            manifestFeed: { status: 0 },
            want: { alert: /^Лента с сервера недоступна \(Failed to fetch\)\.$/ },
        },
    ]) {
        it(`news page down: ${what}`, async () => {
            const { context, page, errors, newsRequests } = await openPage({
                shell: {
                    replies: { ...shellReplies, fetch_manifest: withFeed },
                    held: ["fetch_manifest"],
                    failing: { fetch_public_page_html: PAGE_DOWN },
                    completed: "0.1.4",
                },
                manifestFeed,
            });
            try {
                await tab(page, "HOME").click();
                await page.waitForFunction(() =>
                    window.__shellCalls.some(([c]) => c === "fetch_public_page_html"),
                );
                await page.waitForFunction(() => window.__held().includes("fetch_manifest"));
                await page.evaluate((m) => window.__settle("fetch_manifest", true, m), withFeed);
                if (want.titles) {
                    await page.locator("article").first().waitFor({ timeout: 20_000 });
                    assert.deepEqual(await cardTitles(page), want.titles);
                    assert.equal(await page.getByRole("alert").count(), 0);
                    assert.equal(newsRequests.length, 1);
                    await screenshot(page, "news-shell-feed-after-page-down.png");
                } else {
                    const alert = page.getByRole("alert");
                    await alert.waitFor({ timeout: 20_000 });
                    assert.match(await alert.textContent(), want.alert);
                    assert.doesNotMatch(await alert.textContent(), /\/api\/news/);
                    assert.equal(await page.locator("article").count(), 0);
                    assert.equal(newsRequests.length, 4);
                }
                // The scrape made its four attempts first; nothing asked the web route.
                assert.equal((await shellCalls(page, "fetch_public_page_html")).length, 4);
                assert.ok(
                    newsRequests.every((url) => url === FEED_URL),
                    newsRequests.join(),
                );
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });
    }

    it("runs the first-run wizard through removal, then shows the launcher", async () => {
        const { context, page, errors } = await openPage({
            shell: {
                replies: shellReplies,
                held: ["detect_legacy_launcher", "uninstall_legacy_launcher"],
            },
        });
        const en = () =>
            page.getByRole("group", { name: "Language" }).getByRole("button", { name: "EN" });
        const ru = () =>
            page.getByRole("group", { name: "Language" }).getByRole("button", { name: "RU" });
        try {
            await waitStep(page, "welcome");
            assert.equal(await nav(page).count(), 0);
            await page
                .getByRole("heading", { name: "Программа запуска Ostrandel стала лучше" })
                .waitFor();
            await page.getByRole("button", { name: "Minimize" }).waitFor();
            assert.equal(
                await page
                    .locator("[data-step] img")
                    .evaluate((img) => img.getBoundingClientRect().width),
                112,
            );
            await screenshot(page, "wizard-welcome-ru.png");
            await en().click();
            await page
                .getByRole("heading", { name: "The Ostrandel Launcher just got better" })
                .waitFor();
            await screenshot(page, "wizard-welcome-en.png");

            await page.getByRole("button", { name: "Get started" }).click();
            await waitStep(page, "checking");
            await page.waitForFunction(() => window.__held().includes("detect_legacy_launcher"));
            await page.waitForTimeout(900);
            await screenshot(page, "wizard-checking-en.png");
            assert.deepEqual(await shellCalls(page, "detect_legacy_launcher"), [
                ["detect_legacy_launcher", { currentVersion: "0.1.4" }],
            ]);
            await page.evaluate(() =>
                window.__settle("detect_legacy_launcher", true, { found_count: 2, detail: "" }),
            );

            await waitStep(page, "uninstallInfo");
            await page
                .getByRole("heading", { name: "Removing the old Ostrandel Launcher" })
                .waitFor();
            assert.equal(await page.getByRole("dialog").getByRole("listitem").count(), 5);
            // Shown in capitals; the accessible name stays as written.
            assert.equal(
                await page.getByRole("button", { name: "Uninstall" }).innerText(),
                "UNINSTALL",
            );
            await screenshot(page, "wizard-uninstall-en.png");
            await ru().click();
            await page
                .getByRole("heading", { name: "Удаление старой программы запуска Ostrandel" })
                .waitFor();
            await screenshot(page, "wizard-uninstall-ru.png");

            await page.getByRole("button", { name: "Удалить" }).click();
            await waitStep(page, "uninstalling");
            await page.waitForTimeout(1_300);
            await screenshot(page, "wizard-removing-ru.png");
            await page.evaluate(() =>
                window.__settle("uninstall_legacy_launcher", true, {
                    attempted: true,
                    removed_count: 2,
                    detail: "",
                }),
            );
            await waitStep(page, "complete");
            await page.getByRole("heading", { name: "Перенос завершён" }).waitFor();
            const stored = await page.evaluate(() => ({
                completed: localStorage.getItem("kestran.migrationWizardCompletedVersion"),
                cleanup: localStorage.getItem("kestran.legacyCleanup"),
            }));
            assert.deepEqual(stored, {
                completed: "0.1.4",
                cleanup: '{"version":"0.1.4","status":"done"}',
            });
            await screenshot(page, "wizard-complete-ru.png");
            await en().click();
            await page.getByRole("heading", { name: "Transfer complete" }).waitFor();
            await screenshot(page, "wizard-complete-en.png");

            await page.getByRole("button", { name: "Continue" }).click();
            await nav(page).waitFor();
            assert.equal(await page.locator("[data-step]").count(), 0);
            await tab(page, "HOME").click();
            await page.locator("article").first().waitFor();
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it("moves on after a failed check, with the check-failed text", async () => {
        const { context, page } = await openPage({
            shell: { replies: shellReplies, held: ["detect_legacy_launcher"] },
        });
        try {
            await page
                .getByRole("group", { name: "Language" })
                .getByRole("button", { name: "EN" })
                .click();
            await page.getByRole("button", { name: "OK", exact: true }).click();
            assert.equal(await page.getByRole("status").count(), 0);
            await page.getByRole("button", { name: "Get started" }).click();
            await page.waitForFunction(() => window.__held().includes("detect_legacy_launcher"));
            await page.evaluate(() =>
                window.__settle(
                    "detect_legacy_launcher",
                    false,
                    "powershell.exe exited with code 1",
                ),
            );
            await page.getByText("powershell.exe exited with code 1").waitFor();
            await waitStep(page, "complete");
            await page.getByRole("heading", { name: "You’re all set" }).waitFor();
            await page.getByText(/We couldn’t verify the previous installation/).waitFor();
            assert.equal(
                await page.evaluate(() =>
                    localStorage.getItem("kestran.migrationWizardCompletedVersion"),
                ),
                null,
            );
            await screenshot(page, "wizard-check-failed-en.png");
            await page.getByRole("button", { name: "Continue" }).click();
            await nav(page).waitFor();
            assert.equal(
                await page.evaluate(() =>
                    localStorage.getItem("kestran.migrationWizardCompletedVersion"),
                ),
                "0.1.4",
            );
            assert.equal(await page.locator("[data-step]").count(), 0);
        } finally {
            await context.close();
        }
    });
});
