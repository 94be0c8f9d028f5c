import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { distSite, newContext, openIn, routeManifest } from "./browser.mjs";
import { screenshot } from "./shots.mjs";

const env = distSite();

// A fresh profile per test; the manifest and health answers are served inside the browser.
async function openPage({ maintenance = false, healthy = true } = {}) {
    const context = await newContext(env.browser);
    await routeManifest(context, { maintenance });
    const healthRequests = [];
    await context.route("**/api/catalog-health*", (route) => {
        healthRequests.push(route.request().url());
        return route.fulfill({
            status: 200,
            contentType: "application/json",
            body: JSON.stringify({ ok: healthy }),
        });
    });
    const { page, errors } = await openIn(context, env.site.url);
    return { context, page, errors, healthRequests };
}

const dot = (page) => page.locator("nav [data-status]");
const nav = (page) => page.getByRole("navigation");

describe("web-mode frame", () => {
    it("renders the title bar, the navigation and the status dot", async () => {
        const { context, page, errors, healthRequests } = await openPage();
        try {
            const header = page.getByRole("banner");
            await header.getByText("Web", { exact: true }).waitFor();
            assert.equal(await header.getByText("KESTRAN", { exact: true }).count(), 1);
            assert.equal(await header.getByText("Ostrandel", { exact: true }).count(), 1);
            assert.equal(await page.getByRole("button", { name: "Minimize" }).count(), 0);
            assert.equal(await page.locator("[data-kestran-drag-region]").count(), 0);
            assert.deepEqual(await nav(page).getByRole("button").allTextContents(), [
                "HOME",
                "GAME",
                "NOVIRA AI",
                "PROFILE",
                "SETTINGS",
                "RU",
                "EN",
            ]);
            await nav(page).getByText("Серверы").waitFor();
            await page.waitForFunction(
                () =>
                    document.querySelector("nav [data-status]")?.getAttribute("data-status") ===
                    "online",
            );
            // From a plain-http page on 127.0.0.1 the plain-http directory is asked through the route.
            assert.equal(
                new URL(healthRequests[0]).search,
                "?base=" + encodeURIComponent("http://127.0.0.1:8080"),
            );
            const layout = await page.evaluate(() => ({
                lang: document.documentElement.lang,
                title: document.title,
                bodyOverflow: getComputedStyle(document.body).overflow,
                bodyMargin: getComputedStyle(document.body).margin,
                rootHeight: document.getElementById("root").getBoundingClientRect().height,
                headerHeight: document.querySelector("header").getBoundingClientRect().height,
                bodyBg: getComputedStyle(document.body).backgroundColor,
            }));
            assert.deepEqual(layout, {
                lang: "ru",
                title: "KESTRAN",
                bodyOverflow: "hidden",
                bodyMargin: "0px",
                rootHeight: 800,
                headerHeight: 40,
                bodyBg: "rgb(7, 8, 18)",
            });
            await screenshot(page, "frame-ru.png");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it("shows red for maintenance even while the directory is healthy", async () => {
        const { context, page } = await openPage({ maintenance: true, healthy: true });
        try {
            await page.waitForFunction(
                () =>
                    document.querySelector("nav [data-status]")?.getAttribute("data-status") ===
                    "offline",
            );
            assert.equal(
                await dot(page).evaluate((el) => getComputedStyle(el).backgroundColor),
                "rgb(239, 68, 68)",
            );
        } finally {
            await context.close();
        }
    });

    it("switches tabs", async () => {
        const { context, page } = await openPage();
        try {
            const tab = (name) => nav(page).getByRole("button", { name, exact: true });
            assert.equal(await tab("GAME").getAttribute("aria-current"), "page");
            assert.equal(await page.locator("#kestran-game-tab-pane").count(), 1);

            await tab("NOVIRA AI").click();
            await page.getByRole("heading", { name: "NOVIRA AI" }).waitFor();
            await page.getByRole("button", { name: "Открыть чат Novira AI" }).waitFor();
            assert.equal(await page.locator("#kestran-game-tab-pane").count(), 0);
            assert.equal(await tab("NOVIRA AI").getAttribute("aria-current"), "page");
            assert.equal(await tab("GAME").getAttribute("aria-current"), null);

            for (const name of ["HOME", "PROFILE", "SETTINGS"]) {
                await tab(name).click();
                assert.equal(await tab(name).getAttribute("aria-current"), "page");
                assert.equal(await page.getByRole("heading", { name: "NOVIRA AI" }).count(), 0);
            }
            await tab("GAME").click();
            await page.locator("#kestran-game-tab-pane").waitFor();
        } finally {
            await context.close();
        }
    });

    it("switches RU/EN and keeps the choice across a reload", async () => {
        const { context, page } = await openPage();
        try {
            const lang = page.getByRole("group", { name: "Language" });
            await nav(page).getByText("Серверы").waitFor();
            await lang.getByRole("button", { name: "EN" }).click();
            await nav(page).getByText("Servers", { exact: true }).waitFor();
            assert.equal(await page.evaluate(() => localStorage.getItem("kestran.lang")), "en");

            await page.reload();
            await nav(page).getByText("Servers", { exact: true }).waitFor();
            assert.equal(
                await lang.getByRole("button", { name: "EN" }).getAttribute("aria-pressed"),
                "true",
            );
            await page.waitForFunction(
                () =>
                    document.querySelector("nav [data-status]")?.getAttribute("data-status") ===
                    "online",
            );
            await screenshot(page, "frame-en.png");

            await nav(page).getByRole("button", { name: "NOVIRA AI", exact: true }).click();
            await page.getByRole("button", { name: "Open Novira AI chat" }).waitFor();
            await screenshot(page, "novira-en.png");

            await lang.getByRole("button", { name: "RU" }).click();
            await page.getByRole("button", { name: "Открыть чат Novira AI" }).waitFor();
            await screenshot(page, "novira-ru.png");
            await page.reload();
            await nav(page).getByText("Серверы").waitFor();
            // The document language stays Russian whatever the player picks.
            assert.equal(await page.evaluate(() => document.documentElement.lang), "ru");
        } finally {
            await context.close();
        }
    });

    it("opens the companion chat in a separate page without an opener", async () => {
        const { context, page } = await openPage();
        try {
            await context.route("https://companion.example.invalid/**", (route) =>
                route.fulfill({ status: 200, contentType: "text/html", body: "<p>chat</p>" }),
            );
            await nav(page).getByRole("button", { name: "NOVIRA AI", exact: true }).click();
            const [popup] = await Promise.all([
                context.waitForEvent("page"),
                page.getByRole("button", { name: "Открыть чат Novira AI" }).click(),
            ]);
            await popup.waitForLoadState();
            assert.equal(popup.url(), "https://companion.example.invalid/chat");
            assert.equal(await popup.evaluate(() => window.opener), null);
        } finally {
            await context.close();
        }
    });
});
