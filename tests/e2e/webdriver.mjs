// A small W3C WebDriver client for WebKitWebDriver: only the calls the desktop test needs.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts WebKitWebDriver on a free loopback port; env reaches the program it starts. */
export async function startDriver(binary, env) {
    const port = await freePort();
    const child = spawn(binary, [`--port=${port}`, "--host=127.0.0.1"], {
        env,
        stdio: ["ignore", "inherit", "inherit"],
    });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 200; i++) {
        try {
            if ((await fetch(`${base}/status`)).ok) break;
        } catch {
            await sleep(50);
        }
    }
    return {
        base,
        stop: () =>
            new Promise((resolve) => {
                if (child.exitCode !== null) return resolve();
                child.once("exit", resolve);
                child.kill("SIGTERM");
            }),
    };
}

// One WebDriver command against `base` (the driver or a session); throws on an error reply.
export async function call(base, method, path, body) {
    const res = await fetch(base + path, {
        method,
        headers: body ? { "Content-Type": "application/json" } : {},
        body: body ? JSON.stringify(body) : undefined,
    });
    const reply = await res.json();
    if (!res.ok)
        throw new Error(
            `${method} ${path}: ${res.status} ${JSON.stringify(reply.value)}`,
        );
    return reply.value;
}

export async function newSession(driver, binary, args) {
    const value = await call(driver.base, "POST", "/session", {
        capabilities: {
            alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
        },
    });
    const base = `${driver.base}/session/${value.sessionId}`;
    const session = {
        capabilities: value.capabilities,
        run: (script, ...args) =>
            call(base, "POST", "/execute/sync", { script, args }),
        runAsync: (script, ...args) =>
            call(base, "POST", "/execute/async", { script, args }),
        async find(css) {
            const el = await call(base, "POST", "/element", {
                using: "css selector",
                value: css,
            });
            if (!el?.[ELEMENT])
                throw new Error(`no element ${css}: ${JSON.stringify(el)}`);
            return el[ELEMENT];
        },
        async click(css) {
            await call(
                base,
                "POST",
                `/element/${await session.find(css)}/click`,
                {},
            );
        },
        async type(css, text) {
            await call(
                base,
                "POST",
                `/element/${await session.find(css)}/value`,
                { text },
            );
        },
        screenshot: () =>
            call(base, "GET", "/screenshot").then((b64) =>
                Buffer.from(b64, "base64"),
            ),
        /** Polls a page expression until it gives a true value, which it returns. */
        async until(script, { timeout = 30_000, what = script } = {}, ...args) {
            const end = Date.now() + timeout;
            for (;;) {
                const value = await session
                    .run(script, ...args)
                    .catch(() => undefined);
                if (value) return value;
                if (Date.now() > end)
                    throw new Error(`timed out waiting for: ${what}`);
                await sleep(50);
            }
        },
        close: () => call(base, "DELETE", "").catch(() => {}),
    };
    return session;
}
