import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const SHOTS = join(here, "..", "test-results");
mkdirSync(SHOTS, { recursive: true });

// Headless chromium under load sometimes has no frame ready to capture; wait for paint and retry.
export async function screenshot(page, name) {
    for (let attempt = 1; ; attempt++) {
        await page.evaluate(
            () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
        );
        try {
            await page.screenshot({ path: join(SHOTS, name) });
            return;
        } catch (err) {
            if (attempt === 3 || !/Unable to capture screenshot/.test(String(err))) throw err;
        }
    }
}
