// Tab switches in the real window: kestran-launcher (built with a page that talks to the
// stand-ins) driven through WebKitWebDriver. Each tab is pictured when it is first opened, then
// again after HOME → SETTINGS → GAME → HOME; the pictures must match, so no tab leaves pixels
// of the one before it on screen.
//
// node tabs.desktop.test.mjs --launcher PATH --webdriver PATH --port N --shots DIR
// Run it on a private display (tests/shell/with_display.sh).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { parseArgs } from "node:util";
import { startStandins } from "../standins/process.mjs";
import { newSession, startDriver } from "./webdriver.mjs";

const { values: opt } = parseArgs({
    options: {
        launcher: { type: "string" },
        webdriver: { type: "string", default: "/usr/bin/WebKitWebDriver" },
        port: { type: "string" },
        shots: { type: "string", default: join(tmpdir(), "kestran-tab-shots") },
    },
});
rmSync(opt.shots, { recursive: true, force: true });
mkdirSync(opt.shots, { recursive: true });

// What may differ between two pictures of the same tab without anything being left behind:
// - the latest-version corner, which fills in when the update feed answers, and the check
//   boxes, which the engine redraws as their state arrives: masked whole;
// - the anti-aliased rim of the tab's own boxes: WebKitGTK paints a rounded corner or a box
//   edge that a repaint rectangle cuts a shade differently each time, so a band of this width
//   on either side of each bordered box's edge is not compared.
// A leftover of the tab before is drawing outside all of these.
const MASKED = ["[data-testid=latest-launcher-version]", "section input"];
const RIM = 2;
// Colour steps per channel that still count as the same pixel.
const TOLERANCE = 8;

let standins;
let driver;
let win;

before(async () => {
    standins = await startStandins({ port: Number(opt.port) });
    driver = await startDriver(opt.webdriver, {
        ...process.env,
        KESTRAN_MANIFEST_URL: `${standins.base}/functions/v1/launcher-manifest`,
    });
    win = await newSession(driver, opt.launcher, ["--automation"]);
});

after(async () => {
    await win?.close();
    await driver?.stop();
    await standins?.stop();
});

// A PNG as raw RGBA, through ImageMagick.
function pixels(png) {
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    const data = execFileSync("convert", ["png:-", "-depth", "8", "rgba:-"], {
        input: png,
        maxBuffer: 64 << 20,
    });
    assert.equal(data.length, width * height * 4, "decoded picture size");
    return { width, height, data };
}

// The masked rectangles and the rims of the bordered boxes in the tab area, in page pixels.
const masks = () =>
    win.run(
        `const box = (el) => {
             const r = el.getBoundingClientRect();
             const radius = Math.max(...["TopLeft", "TopRight", "BottomRight", "BottomLeft"].map(
                 (corner) => parseFloat(getComputedStyle(el)["border" + corner + "Radius"]) || 0));
             return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, radius };
         };
         const whole = arguments[0].flatMap((css) => [...document.querySelectorAll(css)]);
         const rims = [...document.querySelectorAll("section *")].filter((el) => {
             const s = getComputedStyle(el);
             return ["Top", "Right", "Bottom", "Left"].some(
                 (side) => s["border" + side + "Style"] !== "none" && parseFloat(s["border" + side + "Width"]) > 0);
         });
         return { whole: whole.map(box), rims: rims.map(box).filter((r) => r.right > r.left) };`,
        MASKED,
    );

// The window once it has settled: transitions over, images decoded, and two pictures in a row
// alike (so a late repaint is never mistaken for what the tab left behind).
async function settledShot(name) {
    await win.until(
        `return document.getAnimations().every((a) =>
             a.playState !== "running" || a.effect?.getTiming().iterations === Infinity)
           && [...document.images].every((img) => img.complete)`,
        { what: "animations and images to settle" },
    );
    let last = null;
    for (let attempt = 0; attempt < 20; attempt++) {
        await win.runAsync(
            "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()))",
        );
        const png = await win.screenshot();
        const shot = { png, ...pixels(png), masks: await masks() };
        if (last && differences(last, shot).count === 0) {
            writeFileSync(join(opt.shots, `${name}.png`), png);
            return shot;
        }
        last = shot;
    }
    throw new Error(`the window never settled for ${name}`);
}

const inside = (x, y, r, margin) =>
    x >= r.left - margin &&
    x < r.right + margin &&
    y >= r.top - margin &&
    y < r.bottom + margin;

// On a box's edge, or in one of its rounded corners.
function onRim(x, y, r) {
    if (!inside(x, y, r, RIM)) return false;
    const dx = Math.min(Math.abs(x - r.left), Math.abs(x + 1 - r.right));
    const dy = Math.min(Math.abs(y - r.top), Math.abs(y + 1 - r.bottom));
    const corner = r.radius + RIM;
    return dx <= RIM || dy <= RIM || (dx <= corner && dy <= corner);
}

function masked(x, y, { whole, rims }) {
    return (
        whole.some((r) => inside(x, y, r, 0)) ||
        rims.some((r) => onRim(x, y, r))
    );
}

const joined = (a, b) => ({
    whole: [...a.masks.whole, ...b.masks.whole],
    rims: [...a.masks.rims, ...b.masks.rims],
});

// Pixels that differ outside both pictures' masks, with their bounding box.
function differences(a, b) {
    assert.deepEqual([a.width, a.height], [b.width, b.height], "picture sizes");
    const rects = joined(a, b);
    const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 };
    let count = 0;
    for (let y = 0; y < a.height; y++) {
        for (let x = 0; x < a.width; x++) {
            const i = (y * a.width + x) * 4;
            let same = true;
            for (let c = 0; c < 3; c++) {
                if (Math.abs(a.data[i + c] - b.data[i + c]) > TOLERANCE)
                    same = false;
            }
            if (same || masked(x, y, rects)) continue;
            count++;
            box.left = Math.min(box.left, x);
            box.top = Math.min(box.top, y);
            box.right = Math.max(box.right, x);
            box.bottom = Math.max(box.bottom, y);
        }
    }
    return { count, box };
}

// The differing pixels in red over a dimmed copy of the first picture.
function writeDiff(a, b, name) {
    const rects = joined(a, b);
    const out = Buffer.alloc(a.data.length);
    for (let p = 0; p < a.width * a.height; p++) {
        const i = p * 4;
        const x = p % a.width;
        const y = Math.floor(p / a.width);
        let differs = false;
        for (let c = 0; c < 3; c++) {
            if (Math.abs(a.data[i + c] - b.data[i + c]) > TOLERANCE)
                differs = true;
        }
        const hot = differs && !masked(x, y, rects);
        out[i] = hot ? 255 : a.data[i] >> 2;
        out[i + 1] = hot ? 0 : a.data[i + 1] >> 2;
        out[i + 2] = hot ? 0 : a.data[i + 2] >> 2;
        out[i + 3] = 255;
    }
    execFileSync(
        "convert",
        [
            "-size",
            `${a.width}x${a.height}`,
            "-depth",
            "8",
            "rgba:-",
            join(opt.shots, name),
        ],
        { input: out },
    );
}

const openTab = (name) =>
    win.run(
        "[...document.querySelectorAll('nav button')].find((b) => b.textContent === arguments[0]).click()",
        name,
    );
const shown = {
    GAME: "const b = document.querySelector('button[data-state]'); return !!b && !b.disabled",
    SETTINGS: "return !!document.querySelector('input[type=checkbox]')",
    HOME: "return document.querySelectorAll('article').length === 2",
};

async function visit(tab, name) {
    await openTab(tab);
    await win.until(shown[tab], { what: `${tab} drawn`, timeout: 60_000 });
    return settledShot(name);
}

it("leaves only the new tab on screen after each switch", async () => {
    // A fresh profile opens on the first-run wizard: start past it, on a page of its own.
    await win.until(
        "return document.readyState === 'complete' && !!document.getElementById('root')?.firstChild",
    );
    // The web process hands storage writes on in its own time: reload until the page that comes
    // up is past the wizard.
    for (let attempt = 1; ; attempt++) {
        await win.run(
            "localStorage.setItem('kestran.migrationWizardCompletedVersion', '0.1.4'); window.__beforeReload = true; location.reload()",
        );
        await win.until(
            "return document.readyState === 'complete' && !window.__beforeReload && !!document.querySelector('nav button, [data-step]')",
            { what: "the reloaded page" },
        );
        if (await win.run("return !!document.querySelector('nav button')"))
            break;
        assert.ok(attempt < 20, "the page still opens on the wizard");
    }

    // First openings: GAME at start, SETTINGS over GAME, HOME (once its news are in) over SETTINGS.
    const first = {};
    first.GAME = await visit("GAME", "game-first");
    first.SETTINGS = await visit("SETTINGS", "settings-first");
    first.HOME = await visit("HOME", "home-first");

    const failures = [];
    for (const [step, tab] of [
        [1, "SETTINGS"],
        [2, "GAME"],
        [3, "HOME"],
    ]) {
        const name = `${step}-${tab.toLowerCase()}-after-switch`;
        const again = await visit(tab, name);
        const diff = differences(first[tab], again);
        if (diff.count > 0) {
            writeDiff(again, first[tab], `${name}-diff.png`);
            const { left, top, right, bottom } = diff.box;
            failures.push(
                `${tab}: ${diff.count} pixels differ from its first opening, within ` +
                    `(${left},${top})-(${right},${bottom}); see ${name}-diff.png`,
            );
        }
    }
    assert.deepEqual(failures, []);
});
