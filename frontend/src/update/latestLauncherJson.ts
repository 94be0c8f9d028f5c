import { UPDATE_FEED_URL } from "../config";
import { STORAGE_KEYS } from "../native/storageKeys";

/** The update feed as published; only `version` is relied on. */
export interface LauncherUpdateFeed {
  version: string;
  [member: string]: unknown;
}

export const FEED_CACHE_MS = 60_000;

export function isLauncherUpdateFeed(value: unknown): value is LauncherUpdateFeed {
  if (typeof value !== "object" || value === null) return false;
  const version = (value as { version?: unknown }).version;
  return typeof version === "string" && version.trim() !== "";
}

function cachedFeed(now: number): LauncherUpdateFeed | null {
  try {
    const raw = sessionStorage.getItem(STORAGE_KEYS.cdnLatestJson);
    if (raw === null) return null;
    const entry = JSON.parse(raw) as { at?: unknown; data?: unknown } | null;
    if (typeof entry !== "object" || entry === null) return null;
    if (typeof entry.at !== "number" || !isLauncherUpdateFeed(entry.data)) return null;
    return now - entry.at < FEED_CACHE_MS ? entry.data : null;
  } catch {
    return null;
  }
}

/** The published feed; the session cache answers for a minute unless `force`. */
export async function fetchLatestLauncherJson(
  force = false,
  feedUrl: string = UPDATE_FEED_URL,
): Promise<LauncherUpdateFeed> {
  const now = Date.now();
  if (!force) {
    const cached = cachedFeed(now);
    if (cached) return cached;
  }
  const response = await fetch(`${feedUrl}?t=${now}`, {
    headers: { Accept: "application/json" },
    cache: "no-store",
  });
  if (!response.ok) throw new Error(`latest.json HTTP ${response.status}`);
  const data: unknown = await response.json();
  if (!isLauncherUpdateFeed(data)) throw new Error("latest.json missing version");
  try {
    sessionStorage.setItem(STORAGE_KEYS.cdnLatestJson, JSON.stringify({ at: now, data }));
  } catch {
    // A full or disabled session storage only costs the next read a request.
  }
  return data;
}
