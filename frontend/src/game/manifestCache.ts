import { fetchManifest } from "../native/commands";
import type { LauncherManifest } from "../native/types";

const FRESH_MS = 60_000;

// Shared by every caller for the page's life.
let cached: { manifest: LauncherManifest; at: number } | undefined;
let inFlight: Promise<LauncherManifest> | undefined;

export function loadManifestCached(force = false): Promise<LauncherManifest> {
  if (!force) {
    if (cached && Date.now() - cached.at < FRESH_MS) return Promise.resolve(cached.manifest);
    if (inFlight) return inFlight;
  }
  const request = fetchManifest().then(
    (manifest) => {
      cached = { manifest, at: Date.now() };
      if (inFlight === request) inFlight = undefined;
      return manifest;
    },
    (err: unknown) => {
      if (inFlight === request) inFlight = undefined;
      throw err;
    },
  );
  inFlight = request;
  return request;
}
