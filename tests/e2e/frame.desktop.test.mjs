// The frame in the real window: kestran-launcher with its own embedded page, driven through
// WebKitWebDriver, its title bar pressed and dragged with real X pointer events (xdotool).
// Maximize toggles, minimize iconifies, a drag from the title bar moves the window, and close
// ends the process with status 0.
//
// node frame.desktop.test.mjs --launcher PATH --wrapper PATH --webdriver PATH --shots DIR
// Run it on a private display with a window manager (tests/shell/with_display.sh).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
    existsSync,
    mkdirSync,
    readFileSync,
    rmSync,
    writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { parseArgs } from "node:util";
import { newSession, startDriver } from "./webdriver.mjs";

const { values: opt } = parseArgs({
    options: {
        launcher: { type: "string" },
        wrapper: { type: "string" },
        webdriver: { type: "string", default: "/usr/bin/WebKitWebDriver" },
        shots: { type: "string" },
    },
});
rmSync(opt.shots, { recursive: true, force: true });
mkdirSync(opt.shots, { recursive: true });

const status = join(process.env.XDG_RUNTIME_DIR, "kestran-launcher.status");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: "utf8" });

let driver;
let win;
let wid;

before(async () => {
    driver = await startDriver(opt.webdriver, {
        ...process.env,
        KESTRAN_E2E_LAUNCHER: opt.launcher,
        KESTRAN_E2E_STATUS: status,
    });
    win = await newSession(driver, opt.wrapper, ["--automation"]);
});

after(async () => {
    await win?.close();
    await driver?.stop();
});

async function waitFor(check, what, timeout = 15_000) {
    const end = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
    }
}

// What the shell itself says about the window, through the page's channel.
const ask = (op) =>
    win.runAsync(
        `const done = arguments[arguments.length - 1];
         window.__KESTRAN_INTERNALS__.invoke("plugin:window|" + arguments[0], {})
             .then(done, (e) => done("error: " + e));`,
        op,
    );

// What X says: the client window's place on the root and the window manager's state.
function geometry() {
    const info = x("xwininfo", "-id", wid);
    const field = (name) =>
        Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
    return {
        x: field("Absolute upper-left X"),
        y: field("Absolute upper-left Y"),
        width: field("Width"),
        height: field("Height"),
    };
}
const netState = () => x("xprop", "-id", wid, "_NET_WM_STATE");
const wmState = () => x("xprop", "-id", wid, "WM_STATE");

// The screen point of an element's centre (or of a fraction across it): the web view fills
// the frameless window, so page coordinates sit on the client window's origin.
async function screenPoint(css, across = 0.5) {
    const r = await win.run(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return { x: r.left + r.width * arguments[1], y: r.top + r.height / 2, ratio: devicePixelRatio };`,
        css,
        across,
    );
    const g = geometry();
    return {
        x: Math.round(g.x + r.x * r.ratio),
        y: Math.round(g.y + r.y * r.ratio),
    };
}

async function press(css) {
    const p = await screenPoint(css);
    x("xdotool", "mousemove", "--sync", String(p.x), String(p.y), "click", "1");
}

async function shot(name) {
    await win.runAsync(
        "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)))",
    );
    writeFileSync(join(opt.shots, `${name}.png`), await win.screenshot());
    x("import", "-window", "root", join(opt.shots, `${name}-screen.png`));
}

it("the frame's title bar drives the real window", async () => {
    try {
        await frame();
    } catch (err) {
        await shot("frame-failure").catch(() => {});
        throw err;
    }
});

async function frame() {
    // A fresh profile opens on the first-run wizard over the frame: start past it.
    await win.until(
        "return document.readyState === 'complete' && !!document.getElementById('root')?.firstChild",
    );
    await win.run(
        "localStorage.setItem('kestran.migrationWizardCompletedVersion', '0.1.4')",
    );
    await sleep(300);
    // The marker tells the reloaded page from the old one, which has a title bar as well.
    await win.run("window.__beforeReload = true; location.reload()");
    await win.until(
        "return document.readyState === 'complete' && !window.__beforeReload && " +
            "!!document.querySelector('header [aria-label=Close]') && !!document.querySelector('nav button')",
        {
            what: "the title bar",
        },
    );

    // The frame as the embedded assets give it: served from the shell's own origin, styled,
    // the drag region in place of the web tag, the buttons, the tabs and the language switch.
    const page = await win.run(`
        const header = document.querySelector("header");
        return {
            href: location.href,
            title: document.title,
            brand: header.querySelector("span").textContent,
            web: header.textContent.includes("Web"),
            drag: !!header.querySelector("[data-kestran-drag-region]"),
            buttons: [...header.querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
            tabs: [...document.querySelectorAll("nav button")].map((b) => b.textContent),
            headerBg: getComputedStyle(header).backgroundColor,
            headerHeight: header.getBoundingClientRect().height,
        };
    `);
    assert.match(page.href, /^kestran:\/\/localhost\//);
    assert.equal(page.title, "KESTRAN");
    assert.equal(page.brand, "KESTRAN");
    assert.equal(page.web, false, "no Web tag inside the shell");
    assert.ok(page.drag, "a drag region in the title bar");
    assert.deepEqual(page.buttons, ["Minimize", "Maximize", "Close"]);
    // The five tabs, then the language switch.
    assert.deepEqual(page.tabs, [
        "HOME",
        "GAME",
        "NOVIRA AI",
        "PROFILE",
        "SETTINGS",
        "RU",
        "EN",
    ]);
    // The stylesheet came along: the title bar has its panel colour and its height.
    assert.notEqual(page.headerBg, "rgba(0, 0, 0, 0)");
    assert.equal(page.headerHeight, 40);

    const pid = Number(readFileSync(`${status}.pid`, "utf8"));
    wid = await waitFor(() => {
        try {
            return x(
                "xdotool",
                "search",
                "--onlyvisible",
                "--pid",
                String(pid),
            ).split("\n")[0];
        } catch {
            return null;
        }
    }, "the launcher's window on the display");
    x("xdotool", "windowactivate", "--sync", wid);
    await shot("frame");
    const start = geometry();

    // Maximize, then back.
    await press("header [aria-label=Maximize]");
    await waitFor(
        async () => (await ask("is_maximized")) === true,
        "is_maximized",
    );
    await waitFor(
        () => netState().includes("_NET_WM_STATE_MAXIMIZED_HORZ"),
        "X maximized state",
    );
    const root = x("xwininfo", "-root");
    const big = await waitFor(() => {
        const g = geometry();
        return g.width > start.width && g.height > start.height && g;
    }, "the window to grow");
    assert.equal(big.width, Number(/Width:\s+(\d+)/.exec(root)[1]));
    await shot("frame-maximized");
    await press("header [aria-label=Maximize]");
    await waitFor(
        async () => (await ask("is_maximized")) === false,
        "is_maximized false",
    );
    await waitFor(
        () => !netState().includes("_NET_WM_STATE_MAXIMIZED"),
        "X state restored",
    );
    await waitFor(() => {
        const g = geometry();
        return g.width === start.width && g.height === start.height;
    }, "the window back at its size");

    // A real drag: press on the title bar's empty middle, move, release.
    const before = geometry();
    const from = await screenPoint("header > div", 0.6);
    const by = { x: -150, y: 90 };
    x(
        "xdotool",
        "mousemove",
        "--sync",
        String(from.x),
        String(from.y),
        "mousedown",
        "1",
    );
    // The page hears the press and asks for the move; the window manager then follows the pointer.
    await sleep(500);
    for (let i = 1; i <= 10; i++) {
        x(
            "xdotool",
            "mousemove",
            String(from.x + (by.x * i) / 10),
            String(from.y + (by.y * i) / 10),
        );
        await sleep(30);
    }
    await sleep(200);
    x("xdotool", "mouseup", "1");
    const moved = await waitFor(() => {
        const g = geometry();
        return (g.x !== before.x || g.y !== before.y) && g;
    }, "the window to move with the drag");
    assert.deepEqual(
        { x: moved.x - before.x, y: moved.y - before.y },
        by,
        `window moved from ${before.x},${before.y} to ${moved.x},${moved.y}`,
    );
    assert.equal(await ask("is_maximized"), false);
    await shot("frame-dragged");

    // Minimize; the window manager brings it back.
    await press("header [aria-label=Minimize]");
    await waitFor(
        async () => (await ask("is_minimized")) === true,
        "is_minimized",
    );
    await waitFor(() => /Iconic/.test(wmState()), "X iconic state");
    x("xdotool", "windowactivate", "--sync", wid);
    await waitFor(
        async () => (await ask("is_minimized")) === false,
        "the window restored",
    );

    // Close: the process ends by itself, with status 0.
    await press("header [aria-label=Close]");
    const code = await waitFor(
        () => existsSync(status) && readFileSync(status, "utf8").trim(),
        "the launcher to end",
    );
    assert.equal(code, "0");
}
