// The whole road in the real window: kestran-launcher (built with a page that talks to the
// stand-ins) driven through WebKitWebDriver. Install with phases and progress, the files and
// version.json on disk, sign-in, PLAY with the expected command line, the window hiding while
// the game runs and coming back, PLAY again.
//
// node desktop.test.mjs --launcher PATH --webdriver PATH --port N --shots DIR
// Run it on a private display (tests/shell/with_display.sh): it uses the XDG folders it gets.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import {
    existsSync,
    mkdirSync,
    readFileSync,
    rmSync,
    statSync,
    writeFileSync,
} from "node:fs";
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
        shots: {
            type: "string",
            default: join(tmpdir(), "kestran-desktop-shots"),
        },
    },
});
// Only this run's pictures, so a failure shot from an earlier run cannot mislead.
rmSync(opt.shots, { recursive: true, force: true });
mkdirSync(opt.shots, { recursive: true });

const EXE = "Kestran/Binaries/Win64/Kestran.exe";
const UUID_V4 =
    /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const GAME_SECONDS = 3;
// Asked with empty arguments, each answers an argument error or a value, never "not found".
const NEEDED_COMMANDS = [
    "fetch_manifest",
    "default_game_install_path",
    "check_game_status",
    "install_game",
    "store_auth_token",
    "launch_game",
];

let standins;
let driver;
let win;
const gameLog = join(
    process.env.XDG_RUNTIME_DIR ?? tmpdir(),
    "kestran-launches.log",
);

before(async () => {
    standins = await startStandins({
        port: Number(opt.port),
        args: [
            "--files",
            "60",
            "--archive-rate",
            "600000",
            "--game-seconds",
            String(GAME_SECONDS),
            "--game-exit",
            "7",
        ],
    });
    driver = await startDriver(opt.webdriver, {
        ...process.env,
        KESTRAN_MANIFEST_URL: `${standins.base}/functions/v1/launcher-manifest`,
        KESTRAN_FAKE_GAME_LOG: gameLog,
    });
    win = await newSession(driver, opt.launcher, ["--automation"]);
    // A launcher built before the delivery commands exist cannot walk the road: say which are
    // missing and skip (ctest's SKIP_RETURN_CODE) instead of failing on a symptom.
    const missing = await win.runAsync(`
        const done = arguments[arguments.length - 1];
        const names = ${JSON.stringify(NEEDED_COMMANDS)};
        Promise.all(names.map((name) =>
            window.__KESTRAN_INTERNALS__.invoke(name, {}).then(() => null, (e) =>
                String(e) === "Command " + name + " not found" ? name : null)))
            .then((all) => done(all.filter(Boolean)));
    `);
    if (missing.length > 0) {
        console.log(`# SKIP: the launcher has no ${missing.join(", ")} yet`);
        await win.close();
        await driver.stop();
        await standins.stop();
        process.exit(77);
    }
});

after(async () => {
    await win?.close();
    await driver?.stop();
    await standins?.stop();
});

const LABEL =
    "return document.querySelector('button[data-state]')?.textContent ?? null";
const label = () => win.run(LABEL);
const waitLabel = (text, timeout = 30_000) =>
    win.until(
        "const b = document.querySelector('button[data-state]'); return b && b.textContent === arguments[0] && !b.disabled",
        { timeout, what: `button "${text}"` },
        text,
    );
const visibility = () => win.run("return document.visibilityState");
// The snapshot shows the last frame painted: let two frames pass, and a decoded image land.
async function shot(name) {
    await win.runAsync(
        "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)))",
    );
    writeFileSync(join(opt.shots, name), await win.screenshot());
}

function launches() {
    if (!existsSync(gameLog)) return [];
    const runs = [];
    let current = null;
    for (const line of readFileSync(gameLog, "utf8").split("\n")) {
        if (line.startsWith("cwd=")) current = { cwd: line.slice(4), args: [] };
        else if (line.startsWith("arg=")) current.args.push(line.slice(4));
        else if (line === "end") runs.push(current);
    }
    return runs;
}

async function waitFor(check, what, timeout = 30_000) {
    const end = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 100));
    }
}

it("installs, signs in, plays, hides and comes back, plays again", async () => {
    try {
        await road();
    } catch (err) {
        // What the window showed when it went wrong.
        await shot("desktop-failure.png").catch(() => {});
        console.log(
            "# page at failure:",
            await win
                .run("return location.href + ' ' + document.readyState")
                .catch(String),
        );
        throw err;
    }
});

async function road() {
    // A fresh profile opens on the first-run wizard, which has tests of its own: start past it.
    await win.until(
        "return document.readyState === 'complete' && !!document.getElementById('root')?.firstChild",
    );
    await win.run(
        "localStorage.setItem('kestran.migrationWizardCompletedVersion', '0.1.4')",
    );
    // The web process hands storage writes on asynchronously: reload once the write has settled.
    await new Promise((r) => setTimeout(r, 300));
    await win.run("location.reload()");
    // Everything the window shows and hears from here on, recorded inside the page.
    await win.until(
        "return !!window.__KESTRAN_INTERNALS__ && !!document.querySelector('button[data-state]')",
    );
    await win.run(`
        const seen = (window.__e2e = { phases: [], labels: [], progress: 0, launched: 0, exits: [] });
        const channel = window.__KESTRAN_INTERNALS__;
        channel.listen("install-phase", (p) => seen.phases.push(p));
        channel.listen("download-progress", () => seen.progress++);
        channel.listen("game-launched", () => seen.launched++);
        channel.listen("game-terminated", (p) => seen.exits.push(p.exit_code));
        new MutationObserver(() => {
            const t = document.querySelector("button[data-state]")?.textContent;
            if (t && seen.labels[seen.labels.length - 1] !== t) seen.labels.push(t);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
    `);

    await waitLabel("УСТАНОВИТЬ");
    const installPath = await win.run(
        "return localStorage.getItem('kestran.installPath')",
    );
    assert.ok(installPath.startsWith(process.env.XDG_DATA_HOME), installPath);
    await win.until(
        "const art = document.querySelector('img'); return art?.complete && art.naturalWidth === 1536",
        {
            what: "the key art from the embedded assets",
        },
    );
    await shot("desktop-install.png");

    await win.click("button[data-state]");
    await win.until(
        "const m = /^ЗАГРУЗКА (\\d+)% — \\d+\\.\\d MB\\/s$/.exec(document.querySelector('button[data-state]').textContent); return m && +m[1] >= 25",
        { what: "a download label a quarter of the way, with its speed" },
    );
    await shot("desktop-downloading.png");
    await waitLabel("ИГРАТЬ", 120_000);
    await shot("desktop-play.png");

    const seen = await win.run("return window.__e2e");
    assert.deepEqual(
        seen.phases.filter((p, i, all) => all[i - 1] !== p),
        ["downloading", "extracting", "verifying", "done"],
    );
    assert.ok(seen.progress > 3, `progress events: ${seen.progress}`);
    const percents = seen.labels
        .map((l) => /^ЗАГРУЗКА (\d+)%/.exec(l)?.[1])
        .filter(Boolean)
        .map(Number);
    assert.ok(
        percents.length > 2,
        `download labels: ${seen.labels.join(" | ")}`,
    );
    assert.deepEqual(
        [...percents].sort((a, b) => a - b),
        percents,
        "percentages only grow",
    );
    // Extraction and verification run under the download label: no VERIFYING in a flow.
    assert.ok(
        !seen.labels.includes("ПРОВЕРКА ФАЙЛОВ…"),
        seen.labels.join(" | "),
    );

    // On disk: every listed file with its digest, and the version file.
    const hashes = await fetch(`${standins.base}/builds/hashes.json`).then(
        (r) => r.json(),
    );
    for (const [name, digest] of Object.entries(hashes)) {
        const data = readFileSync(join(installPath, name));
        assert.equal(
            createHash("sha256").update(data).digest("hex"),
            digest,
            name,
        );
    }
    const version = JSON.parse(
        readFileSync(join(installPath, "version.json"), "utf8"),
    );
    assert.equal(version.version, "1.2.0");
    assert.equal(version.build_number, 57);
    const game = join(installPath, EXE);
    assert.ok(
        (statSync(game).mode & 0o111) !== 0,
        `${game} lost its execute bit in extraction`,
    );

    // Signed out: PLAY sends the player to PROFILE.
    await win.click("button[data-state]");
    await win.until("return !!document.querySelector('input[name=email]')", {
        what: "the sign-in form",
    });
    await win.type("input[name=email]", "player@example.test");
    await win.click("form button[type=submit]");
    await win.until("return !!document.querySelector('input[name=password]')");
    await win.type("input[name=password]", "correct horse");
    await win.click("form button[type=submit]");
    await win.until(
        "return document.querySelector('[data-testid=crystals-paid]')?.textContent === '120'",
        { what: "the profile card with its crystals" },
    );
    assert.equal(
        await win.run(
            "return document.querySelector('[data-testid=profile-id]').textContent",
        ),
        "ID 48213",
    );
    await shot("desktop-profile.png");

    for (let round = 1; round <= 2; round++) {
        await win.run(
            "[...document.querySelectorAll('nav button')].find((b) => b.textContent === 'GAME').click()",
        );
        await waitLabel("ИГРАТЬ");
        await win.click("button[data-state]");
        await waitFor(
            async () => (await visibility()) === "hidden",
            "the window to hide",
        );
        assert.equal(await label(), "ИГРА ЗАПУЩЕНА…");
        const run = await waitFor(
            () => launches()[round - 1],
            `launch ${round} in the game's log`,
        );
        const { exchangeCodes } = await standins.state();
        assert.equal(exchangeCodes.length, round);
        const { code, state } = exchangeCodes[round - 1];
        assert.match(state, UUID_V4);
        assert.deepEqual(run.args, [
            `-launcher_code=${code}`,
            `-state=${state}`,
            "-epiclocale=ru",
            `-KestranDirectory=${standins.base}`,
        ]);
        assert.equal(run.cwd, join(installPath, "Kestran/Binaries/Win64"));

        await waitFor(
            async () => (await visibility()) === "visible",
            "the window to come back",
            GAME_SECONDS * 1000 + 20_000,
        );
        await waitLabel("ИГРАТЬ");
        const after = await win.run("return window.__e2e");
        assert.equal(after.launched, round);
        assert.deepEqual(after.exits, Array(round).fill(7));
    }
    await shot("desktop-play-again.png");

    // With "Сворачивать при запуске игры" off the window stays as it is through the game's run.
    const nav = (name) =>
        win.run(
            "[...document.querySelectorAll('nav button')].find((b) => b.textContent === arguments[0]).click()",
            name,
        );
    await nav("SETTINGS");
    await win.run(
        "[...document.querySelectorAll('label')].find((l) => l.textContent === 'Сворачивать при запуске игры').querySelector('input').click()",
    );
    assert.equal(
        await win.run("return localStorage.getItem('kestran.hideOnPlay')"),
        "false",
    );
    await nav("GAME");
    await waitLabel("ИГРАТЬ");
    await win.click("button[data-state]");
    await waitFor(() => launches()[2], "launch 3 in the game's log");
    const states = new Set();
    await waitFor(async () => {
        states.add(await visibility());
        return (await win.run("return window.__e2e.exits.length")) === 3;
    }, "the third game's end", GAME_SECONDS * 1000 + 20_000);
    assert.deepEqual([...states], ["visible"]);
    await waitLabel("ИГРАТЬ");
}
