import { accessSync, constants } from "node:fs";
import { delimiter, dirname, join } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveFolder } from "./static-server.mjs";

function findChromium() {
    if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
    for (const dir of (process.env.PATH ?? "").split(delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            try {
                accessSync(join(dir, name), constants.X_OK);
                return join(dir, name);
            } catch {
                // not here
            }
        }
    }
    return "/usr/bin/chromium";
}

// Nothing the page does may leave this machine: every host but the loopback address fails to
// resolve, and the browser's own background traffic is switched off.
export function launchChromium() {
    return chromium.launch({
        executablePath: findChromium(),
        headless: true,
        // The sandbox cannot start as root; everyone else keeps it.
        chromiumSandbox: process.getuid?.() !== 0,
        args: [
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        ],
    });
}

/** The built page (frontend/dist) on a local origin and a browser, for the tests of one file. */
export function distSite() {
    const env = {};
    before(async () => {
        env.site = await serveFolder(join(dirname(fileURLToPath(import.meta.url)), "..", "dist"));
        env.browser = await launchChromium();
    });
    after(async () => {
        await env.browser?.close();
        await env.site?.close();
    });
    return env;
}

// A fresh profile per test, at the window size the launcher opens with.
export function newContext(browser, { width = 1280, height = 800 } = {}) {
    return browser.newContext({ viewport: { width, height } });
}

/** Collects the page's uncaught exceptions. */
export function pageErrors(page) {
    const errors = [];
    page.on("pageerror", (err) => errors.push(err));
    return errors;
}

export async function openIn(context, url) {
    const page = await context.newPage();
    const errors = pageErrors(page);
    await page.goto(url);
    return { page, errors };
}

export const MANIFEST_URL = "https://project.example.invalid/functions/v1/launcher-manifest";

export const webManifest = (maintenance = false) => ({
    launcher: { version: "0.1.4", min_required_version: "0.1.0", download_url: "" },
    game: null,
    maintenance: { active: maintenance, message: "" },
});

// The hosted manifest as the web deployment sees it, answered inside the browser.
export function routeManifest(context, { maintenance = false } = {}) {
    return context.route(MANIFEST_URL, (route) =>
        route.fulfill({
            status: 200,
            contentType: "application/json",
            headers: { "Access-Control-Allow-Origin": "*" },
            body: JSON.stringify(webManifest(maintenance)),
        }),
    );
}
