import { DEFAULT_DIRECTORY_URL, DIRECTORY_URL } from "../config";
import { fetchDirectoryHealth } from "../native/commands";
import { isDesktopShell } from "../native/bridge";

const HEALTH_TIMEOUT_MS = 12_000;

function withoutTrailingSlash(url: string): string {
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

export function directoryBaseUrl(configured: string = DIRECTORY_URL): string {
  const base = withoutTrailingSlash(configured.trim());
  return base === "" ? DEFAULT_DIRECTORY_URL : base;
}

interface PageLocation {
  protocol: string;
  hostname: string;
}

function currentPage(): PageLocation | null {
  return typeof window === "undefined" ? null : window.location;
}

// A page from https (mixed content) or from a local dev host cannot reach a plain-http
// server itself, so the web deployment asks it on the page's behalf.
export function healthCheckUrl(base: string, page: PageLocation | null = currentPage()): string {
  const trimmed = withoutTrailingSlash(base);
  if (
    page &&
    trimmed.startsWith("http://") &&
    (page.protocol === "https:" || page.hostname === "localhost" || page.hostname === "127.0.0.1")
  ) {
    return `/api/catalog-health?base=${encodeURIComponent(trimmed)}`;
  }
  return `${trimmed}/health`;
}

/** Every failure reads as offline. */
export async function checkServerHealth(base: string = directoryBaseUrl()): Promise<boolean> {
  if (base === "") return false;
  if (isDesktopShell()) {
    try {
      return (await fetchDirectoryHealth(base)) === true;
    } catch {
      return false;
    }
  }
  try {
    const signal =
      typeof AbortSignal.timeout === "function"
        ? AbortSignal.timeout(HEALTH_TIMEOUT_MS)
        : undefined;
    const res = await fetch(healthCheckUrl(base), signal ? { signal } : {});
    if (!res.ok) return false;
    const body: unknown = await res.json();
    return typeof body === "object" && body !== null && (body as { ok?: unknown }).ok === true;
  } catch {
    return false;
  }
}

export interface ServerStatusInput {
  maintenance: boolean;
  directoryBase: string;
  health: boolean | null;
  manifestLoaded: boolean;
  manifestFailed: boolean;
}

/** null: not known yet. */
export function deriveServerOnline(input: ServerStatusInput): boolean | null {
  if (input.maintenance) return false;
  if (input.directoryBase !== "") return input.health;
  if (input.manifestFailed) return false;
  if (input.manifestLoaded) return true;
  return null;
}
