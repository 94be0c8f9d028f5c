import { spawn } from "node:child_process";
import { startStandins } from "../../tests/standins/process.mjs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./browser.mjs";
import { serveFolder } from "./static-server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "..");

export { startStandins };

/** The page as a build pointed at the stand-ins would ship it, in a folder of its own. */
export async function buildPageFor(standins) {
    const outDir = mkdtempSync(join(tmpdir(), "kestran-page-"));
    const env = {
        ...process.env,
        VITE_BACKEND_BASE_URL: standins.base,
        VITE_BACKEND_ANON_KEY: standins.anonKey,
        VITE_LAUNCHER_MANIFEST_URL: `${standins.base}/functions/v1/launcher-manifest`,
        VITE_DIRECTORY_URL: standins.base,
        VITE_DEFAULT_DIRECTORY_URL: standins.base,
    };
    const vite = join(frontend, "node_modules", ".bin", "vite");
    await new Promise((resolve, reject) => {
        const child = spawn(
            vite,
            ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"],
            {
                cwd: frontend,
                env,
                stdio: ["ignore", "inherit", "inherit"],
            },
        );
        child.once("exit", (code) =>
            code === 0 ? resolve() : reject(new Error(`page build exited with ${code}`)),
        );
    });
    return { dir: outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/**
 * The stand-ins, the page built for them and served from an origin of its own (so every call to
 * the hosted service crosses origins as it does for real), and a browser, for one file's tests.
 */
export function standinsSite() {
    const env = {};
    before(async () => {
        env.standins = await startStandins();
        env.pageBuild = await buildPageFor(env.standins);
        env.site = await serveFolder(env.pageBuild.dir);
        env.browser = await launchChromium();
    });
    after(async () => {
        await env.browser?.close();
        await env.site?.close();
        env.pageBuild?.remove();
        await env.standins?.stop();
    });
    return env;
}
