import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { newContext, pageErrors } from "./browser.mjs";
import { screenshot } from "./shots.mjs";
import { standinsSite } from "./standins.mjs";

// The game tab in chromium with a simulated shell object: the native commands and events are
// played by the test, the hosted service is the stand-ins. The real window is the desktop test's.
const env = standinsSite();

function simulatedShell(manifestUrl) {
    const handlers = new Map();
    const sim = {
        installed: false,
        calls: [],
        finishInstall: null,
        emit(event, payload) {
            for (const h of handlers.get(event) ?? []) h(payload);
        },
    };
    const replies = {
        fetch_manifest: () => fetch(manifestUrl).then((r) => r.json()),
        set_maintenance_flag: () => null,
        fetch_directory_health: () => true,
        default_game_install_path: () => "/home/player/.local/share/KESTRANLauncher/Client",
        check_game_status: (a) => ({
            installPath: a.installPath,
            executableFound: sim.installed,
            localVersion: sim.installed ? "1.2.0" : null,
            localBuild: sim.installed ? 57 : null,
            diskBytes: null,
        }),
        install_game: () => new Promise((resolve) => (sim.finishInstall = resolve)),
        pause_download: () => null,
        resume_download: () => null,
        get_stored_auth_token: () => null,
        store_auth_token: () => null,
        clear_auth_token: () => null,
        launch_game: () => {
            setTimeout(() => sim.emit("game-launched", null), 0);
            return null;
        },
    };
    window.__sim = sim;
    // The first-run wizard has its own tests; this one starts past it.
    localStorage.setItem("kestran.migrationWizardCompletedVersion", "0.1.4");
    window.__KESTRAN_INTERNALS__ = {
        async invoke(name, args = {}) {
            sim.calls.push({ name, args });
            if (!(name in replies)) throw `Command ${name} not found`;
            return replies[name](args);
        },
        async listen(event, handler) {
            const set = handlers.get(event) ?? new Set();
            set.add(handler);
            handlers.set(event, set);
            return () => set.delete(handler);
        },
    };
}

const label = (page) => page.locator("button[data-state]").textContent();
const waitLabel = (page, text) =>
    page.waitForFunction(
        (t) => document.querySelector("button[data-state]")?.textContent === t,
        text,
    );
const sim = (page, fn, arg) => page.evaluate(fn, arg);

describe("game tab with a simulated shell", () => {
    it("installs with progress, signs in, plays and comes back to PLAY", async () => {
        const context = await newContext(env.browser);
        await context.addInitScript(
            simulatedShell,
            `${env.standins.base}/functions/v1/launcher-manifest`,
        );
        const page = await context.newPage();
        const errors = pageErrors(page);
        try {
            await page.goto(env.site.url);
            await page.waitForFunction(
                () => !document.querySelector("button[data-state]")?.disabled,
            );
            assert.equal(await label(page), "УСТАНОВИТЬ");
            await screenshot(page, "game-install.png");

            await page.locator("button[data-state]").click();
            await sim(page, () => {
                window.__sim.emit("install-phase", "downloading");
                window.__sim.emit("download-progress", {
                    downloaded_bytes: 42_100_000,
                    total_bytes: 100_000_000,
                    speed_bps: 12.34 * 1_048_576,
                    eta_seconds: 5,
                });
            });
            await waitLabel(page, "ЗАГРУЗКА 42% — 12.3 MB/s");
            const button = await page.locator("button[data-state]").boundingBox();
            await page.waitForTimeout(200); // the fill's width animation
            const fill = await page.getByTestId("game-button-fill").boundingBox();
            assert.ok(Math.abs(fill.width / button.width - 0.421) < 0.01, `fill ${fill.width}`);
            await page.getByRole("button", { name: "Пауза" }).click();
            assert.equal(await page.getByRole("button", { name: "Продолжить" }).isEnabled(), true);
            await screenshot(page, "game-downloading.png");

            await sim(page, () => window.__sim.emit("install-phase", "extracting"));
            await sim(page, () => window.__sim.emit("install-phase", "verifying"));
            assert.equal(await label(page), "ЗАГРУЗКА 42% — 12.3 MB/s");
            await sim(page, () => {
                window.__sim.installed = true;
                window.__sim.emit("install-phase", "done");
                window.__sim.finishInstall({ ok: true, failedFiles: [], checked: 26 });
            });
            await waitLabel(page, "ИГРАТЬ");
            await screenshot(page, "game-play.png");

            // Signed out, PLAY leads to PROFILE.
            await page.locator("button[data-state]").click();
            await page.getByLabel("Email").fill("player@example.test");
            await page.locator("form button[type=submit]").click();
            await page.getByLabel("Пароль").fill("correct horse");
            await page.locator("form button[type=submit]").click();
            await page.getByTestId("profile-card").waitFor();
            await page
                .getByRole("navigation")
                .getByRole("button", { name: "GAME", exact: true })
                .click();
            await page.locator("button[data-state]").click();
            await waitLabel(page, "ИГРА ЗАПУЩЕНА…");
            await screenshot(page, "game-running.png");

            const calls = await sim(page, () => window.__sim.calls);
            const launch = calls.find((c) => c.name === "launch_game").args;
            const { exchangeCodes } = await env.standins.state();
            assert.equal(exchangeCodes.length, 1);
            assert.deepEqual(launch, {
                installPath: "/home/player/.local/share/KESTRANLauncher/Client",
                exchangeCode: exchangeCodes[0].code,
                stateNonce: exchangeCodes[0].state,
                serverIp: null,
                directoryUrl: env.standins.base,
                executableRelPath: "Kestran/Binaries/Win64/Kestran.exe",
                hideWindow: true,
            });
            assert.match(
                launch.stateNonce,
                /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
            );

            await sim(page, () => window.__sim.emit("game-terminated", { exit_code: 0 }));
            await waitLabel(page, "ИГРАТЬ");
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});
