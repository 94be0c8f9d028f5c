// Starts the stand-ins as a child process, for the page tests and the desktop test.
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "standins.mjs");

/** On 127.0.0.1; port 0 takes any free one. */
export async function startStandins({ port = 0, args = [] } = {}) {
    const child = spawn(
        process.execPath,
        [script, "--port", String(port), ...args],
        {
            stdio: ["ignore", "pipe", "inherit"],
        },
    );
    const line = await new Promise((resolve, reject) => {
        child.once("exit", (code) =>
            reject(new Error(`stand-ins exited with ${code}`)),
        );
        createInterface({ input: child.stdout }).once("line", resolve);
    });
    const info = JSON.parse(line);
    return {
        ...info,
        state: () =>
            fetch(`${info.base}/__standins/state`).then((r) => r.json()),
        reset: () => fetch(`${info.base}/__standins/reset`, { method: "POST" }),
        stop: () =>
            new Promise((resolve) => {
                if (child.exitCode !== null) return resolve();
                child.once("exit", resolve);
                child.kill("SIGTERM");
            }),
    };
}
