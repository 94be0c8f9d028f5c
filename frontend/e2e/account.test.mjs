import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { newContext, openIn } from "./browser.mjs";
import { screenshot } from "./shots.mjs";
import { standinsSite } from "./standins.mjs";

// Web mode against the stand-ins: the page is built with their address and key, served from an
// origin of its own, so every call to the hosted service crosses origins as it does for real.
const env = standinsSite();

beforeEach(() => env.standins.reset());

async function openPage() {
    const context = await newContext(env.browser);
    const { page, errors } = await openIn(context, env.site.url);
    return { context, page, errors };
}

const tab = (page, name) => page.getByRole("navigation").getByRole("button", { name, exact: true });
const submit = (page) => page.locator("form button[type=submit]");

async function signIn(page, email, password) {
    await tab(page, "PROFILE").click();
    await page.getByLabel("Email").fill(email);
    await submit(page).click();
    await page.getByLabel("Пароль").fill(password);
    await submit(page).click();
}

async function cardValues(page) {
    const card = page.getByTestId("profile-card");
    await card.waitFor();
    // The crystals arrive after the card; wait for the paid tile to leave its dash.
    await page.waitForFunction(
        () => document.querySelector('[data-testid="crystals-paid"]')?.textContent !== "—",
    );
    return {
        email: await page.getByTestId("profile-email").textContent(),
        id: await page.getByTestId("profile-id").textContent(),
        paid: await page.getByTestId("crystals-paid").textContent(),
        free: await page.getByTestId("crystals-free").textContent(),
    };
}

describe("web mode against the stand-ins", () => {
    it("signs in with the password and shows the profile card", async () => {
        const { context, page, errors } = await openPage();
        try {
            await signIn(page, "player@example.test", "correct horse");
            assert.deepEqual(await cardValues(page), {
                email: "player@example.test",
                id: "ID 48213",
                paid: "120",
                free: "35",
            });
            await screenshot(page, "profile-card-ru.png");

            const { calls } = await env.standins.state();
            const profile = calls.find((c) => c.path === "/functions/v1/kestran-rest/profiles");
            assert.equal(profile.origin, new URL(env.site.url).origin);
            assert.equal(profile.apikey, env.standins.anonKey);
            assert.match(profile.authorization, /^Bearer access-/);
            assert.equal(profile.accept, "application/json");

            // Web mode keeps only the refresh token, under the launcher's own key.
            const storage = await page.evaluate(() => ({ ...localStorage }));
            assert.match(storage["kestran.refreshToken"], /^refresh-/);
            assert.deepEqual(Object.keys(storage).sort(), [
                "kestran.installPath",
                "kestran.refreshToken",
            ]);

            await page
                .getByRole("group", { name: "Language" })
                .getByRole("button", { name: "EN" })
                .click();
            await page.getByText("Paid crystals").waitFor();
            await screenshot(page, "profile-card-en.png");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it("signs in through the code step for an unconfirmed address", async () => {
        const { context, page } = await openPage();
        try {
            await signIn(page, "new@example.test", "new password");
            const code = page.getByLabel("Код из письма (6 цифр)");
            await code.waitFor();
            await screenshot(page, "sign-in-code-step.png");
            await code.fill("000000");
            await submit(page).click();
            await page.getByRole("alert").getByText("Token has expired or is invalid").waitFor();
            await code.fill("123456");
            await submit(page).click();
            assert.deepEqual(await cardValues(page), {
                email: "new@example.test",
                id: "ID N-77",
                paid: "0",
                free: "5",
            });
        } finally {
            await context.close();
        }
    });

    it("shows the service's refusal of a wrong password in the error line", async () => {
        const { context, page } = await openPage();
        try {
            await signIn(page, "player@example.test", "wrong");
            await page.getByRole("alert").getByText("Invalid login credentials").waitFor();
            assert.equal(await page.getByLabel("Пароль").inputValue(), "wrong");
        } finally {
            await context.close();
        }
    });

    it("restores the session after a reload, again and again", async () => {
        const { context, page } = await openPage();
        try {
            await signIn(page, "player@example.test", "correct horse");
            await page.getByTestId("profile-card").waitFor();
            // The service retires each refresh token it renews; the page keeps the new one.
            for (let round = 0; round < 2; round++) {
                const before = await page.evaluate(() =>
                    localStorage.getItem("kestran.refreshToken"),
                );
                await page.reload();
                await tab(page, "PROFILE").click();
                assert.equal((await cardValues(page)).email, "player@example.test");
                const renewed = await page.evaluate(() =>
                    localStorage.getItem("kestran.refreshToken"),
                );
                assert.notEqual(renewed, before);
            }
        } finally {
            await context.close();
        }
    });

    it("signs out; PROFILE then shows the form at the e-mail step", async () => {
        const { context, page } = await openPage();
        try {
            await signIn(page, "player@example.test", "correct horse");
            await page.getByRole("button", { name: "Выйти" }).click();
            await page.getByLabel("Email").waitFor();
            assert.equal(
                await page.evaluate(() => localStorage.getItem("kestran.refreshToken")),
                null,
            );
            await tab(page, "GAME").click();
            await tab(page, "PROFILE").click();
            await page.getByLabel("Email").waitFor();
            assert.equal(await page.getByLabel("Email").inputValue(), "");
            assert.equal(await submit(page).textContent(), "ДАЛЕЕ");
            assert.equal(await page.getByTestId("profile-card").count(), 0);
            await screenshot(page, "sign-in-email-step.png");
        } finally {
            await context.close();
        }
    });

    it("shows INSTALL from the stand-in's manifest and the desktop-only install error", async () => {
        const { context, page } = await openPage();
        try {
            const button = page.locator("button[data-state]");
            await page.waitForFunction(
                () => !document.querySelector("button[data-state]")?.disabled,
            );
            assert.equal(await button.textContent(), "УСТАНОВИТЬ");
            await button.click();
            await page.getByRole("alert").getByText("Desktop-only: install_game").waitFor();
            await screenshot(page, "game-web-install-error.png");
        } finally {
            await context.close();
        }
    });
});
