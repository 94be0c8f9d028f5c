// The demo as a newcomer meets it: scripts/demo on a fresh state (no web storage, no keyring),
// then through the real window: the launcher's version in the GAME tab's corner, SETTINGS'
// update check saying it is current, no old launcher found, and a sign-in. The profile card
// must come up, and no keyring prompt may appear on the display. The demo starts the launcher itself; the check attaches to it
// through WebKitWebDriver once its window is up, so the demo's build time does not matter.
//
// node demo_check.mjs [--webdriver PATH]    (scripts/check-demo runs it)
// Needs the display and session bus the demo runs on.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
    createWriteStream,
    existsSync,
    mkdirSync,
    readdirSync,
    readFileSync,
    rmSync,
} from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { call, startDriver } from "./webdriver.mjs";

const { values: opt } = parseArgs({
    options: {
        webdriver: { type: "string", default: "/usr/bin/WebKitWebDriver" },
    },
});
const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const out = join(root, "build-demo");
const version = readFileSync(join(root, "CMakeLists.txt"), "utf8").match(
    /^project\(\S+ VERSION ([0-9.]+)/m,
)[1];
const log = join(out, "check-demo.log");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = createServer();
        probe.once("error", reject);
        probe.listen(0, "127.0.0.1", () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

// A fresh machine's state: what the demo keeps between runs goes, its build stays.
mkdirSync(out, { recursive: true });
for (const state of ["data", "config", "keyring", "launches.log"]) {
    rmSync(join(out, state), { recursive: true, force: true });
}

// The launcher listens for the driver on this address; the demo hands its arguments on.
const inspector = `127.0.0.1:${await freePort()}`;
const demo = spawn("bash", [join(root, "scripts", "demo"), "--automation"], {
    env: { ...process.env, WEBKIT_INSPECTOR_SERVER: inspector },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
});
const demoLog = createWriteStream(log);
demo.stdout.pipe(demoLog);
demo.stderr.pipe(demoLog);
let demoExit = null;
demo.once("exit", (code, signal) => (demoExit = signal ?? code));
const stopDemo = async () => {
    if (demoExit !== null) return;
    const gone = new Promise((r) => demo.once("exit", r));
    // The demo's own group: its stand-ins, keyring and launcher.
    process.kill(-demo.pid, "SIGTERM");
    await gone;
};

for (const signal of ["SIGINT", "SIGTERM"]) {
    process.once(signal, () => {
        if (demoExit === null) process.kill(-demo.pid, "SIGTERM");
        process.exit(1);
    });
}

let driver;
async function attach() {
    driver = await startDriver(opt.webdriver, process.env);
    const body = JSON.stringify({
        capabilities: {
            alwaysMatch: {
                "webkitgtk:browserOptions": { targetAddress: inspector },
            },
        },
    });
    // The first run builds the demo for minutes; the window is there once the driver gets in.
    for (;;) {
        if (demoExit !== null)
            throw new Error(
                `the demo ended (${demoExit}) before its window came up`,
            );
        const res = await fetch(`${driver.base}/session`, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body,
        }).catch(() => null);
        if (res?.ok)
            return `${driver.base}/session/${(await res.json()).value.sessionId}`;
        await sleep(500);
    }
}

// A keyring prompt is a window of its own on the display.
function promptWindows() {
    try {
        return execFileSync("xdotool", ["search", "--class", "gcr-prompter"], {
            encoding: "utf8",
        }).trim();
    } catch {
        return "";
    }
}

// The launcher stays stuck behind a prompt, and so would a call into its page: the watch runs
// beside the sign-in, not inside it.
let watch;
const prompted = new Promise((_, reject) => {
    watch = setInterval(() => {
        const windows = promptWindows();
        if (windows)
            reject(
                new Error(
                    `a keyring prompt came up (window ${windows.split("\n")[0]})`,
                ),
            );
    }, 200);
});

async function signIn() {
    const session = await attach();
    const run = (script, ...args) =>
        call(session, "POST", "/execute/sync", { script, args });
    const until = async (script, what) => {
        for (;;) {
            if (await run(script).catch(() => false)) return;
            if (demoExit !== null)
                throw new Error(`the demo ended waiting for ${what}`);
            await sleep(100);
        }
    };
    const click = (css) =>
        run("document.querySelector(arguments[0]).click()", css);
    const type = async (css, text) => {
        const el = await call(session, "POST", "/element", {
            using: "css selector",
            value: css,
        });
        await call(session, "POST", `/element/${Object.values(el)[0]}/value`, {
            text,
        });
    };

    await until(
        "return document.readyState === 'complete' && !!document.getElementById('root')?.firstChild",
        "the page",
    );
    // The first-run wizard has its own tests: start past it.
    // The web process hands storage writes on in its own time: reload until the page that comes
    // up is past the wizard.
    for (let attempt = 1; ; attempt++) {
        await run(
            "localStorage.setItem('kestran.migrationWizardCompletedVersion', '0.1.4'); window.__beforeReload = true; location.reload()",
        );
        await until(
            "return document.readyState === 'complete' && !window.__beforeReload && !!document.querySelector('nav button, [data-step]')",
            "the reloaded page",
        );
        if (await run("return !!document.querySelector('nav button')")) break;
        assert.ok(attempt < 20, "the page still opens on the wizard");
    }
    // The release feed is the stand-ins', at this version: the GAME tab's corner names it, and
    // SETTINGS' check says the launcher is current.
    await until(
        `return document.querySelector('[data-testid=latest-launcher-version]')?.textContent === ${JSON.stringify(version)}`,
        `the version ${version} in the GAME tab's corner`,
    );
    const nav = (name) =>
        run(
            "[...document.querySelectorAll('nav button')].find((b) => b.textContent === arguments[0]).click()",
            name,
        );
    await nav("SETTINGS");
    await run(
        "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Проверить обновление лаунчера').click()",
    );
    await until(
        "return [...document.querySelectorAll('p')].some((p) => p.textContent === 'Лаунчер актуален')",
        "the update check's answer that the launcher is current",
    );
    // The wizard's question on a system without the old launcher's Uninstall entries.
    const legacy = await call(session, "POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
                 window.__KESTRAN_INTERNALS__.invoke("detect_legacy_launcher", { currentVersion: "0.1.4" })
                     .then((r) => done(r), (e) => done("error: " + e));`,
        args: [],
    });
    assert.deepEqual(legacy, { found_count: 0, detail: "nothing_found" });
    await nav("PROFILE");
    await until(
        "return !!document.querySelector('input[name=email]')",
        "the sign-in form",
    );
    await type("input[name=email]", "player@example.test");
    await click("form button[type=submit]");
    await until(
        "return !!document.querySelector('input[name=password]')",
        "the password step",
    );
    await type("input[name=password]", "correct horse");
    await click("form button[type=submit]");
    await until(
        "return document.querySelector('[data-testid=crystals-paid]')?.textContent === '120'",
        "the profile card",
    );
    // The token went into the demo's own keyring, which answers without asking.
    const stored = await call(session, "POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
                 window.__KESTRAN_INTERNALS__.invoke("get_stored_auth_token", {})
                     .then((t) => done(typeof t === "string" && t.length > 0), (e) => done("error: " + e));`,
        args: [],
    });
    assert.equal(stored, true, "the stored refresh token");
    assert.equal(promptWindows(), "", "no keyring prompt on screen");

    const said = readFileSync(log, "utf8");
    assert.match(
        said,
        /^demo: no Secret Service on this session bus: started an unlocked keyring/m,
    );
    const keyrings = join(out, "keyring", "data", "keyrings");
    assert.ok(
        existsSync(keyrings) && readdirSync(keyrings).length > 0,
        `a keyring in ${keyrings}`,
    );
    console.log(
        `check-demo: the corner shows ${version}, the launcher is current, no old launcher found; signed in and reached the profile card with no keyring prompt`,
    );
}

try {
    await Promise.race([signIn(), prompted]);
} catch (err) {
    console.error(`check-demo: ${err.message}; the demo's output is in ${log}`);
    process.exitCode = 1;
} finally {
    clearInterval(watch);
    await driver?.stop();
    await stopDemo();
}
