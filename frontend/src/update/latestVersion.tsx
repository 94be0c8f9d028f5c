import { useEffect, useState } from "react";
import { fetchLatestLauncherJson } from "./latestLauncherJson";
import { normalizeVersion } from "./normalizeVersion";

export const LATEST_VERSION_POLL_MS = 60_000;

/** The latest published launcher version, read at mount (cache allowed) and every minute. */
export function useLatestLauncherVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const read = (force: boolean) =>
      fetchLatestLauncherJson(force).then(
        (feed) => live && setVersion(feed.version),
        // A failed read keeps what is shown; the next one is a minute away.
        () => undefined,
      );
    void read(false);
    const timer = setInterval(() => void read(true), LATEST_VERSION_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return version;
}

/** Bottom-right corner of the GAME tab: the latest version, or "…" until one is known. */
export function LatestVersionCorner({ version }: { version: string | null }) {
  return (
    <span
      data-testid="latest-launcher-version"
      className="pointer-events-none absolute right-4 bottom-3 text-[10px] tracking-[0.025em] text-kestran-text/75"
      style={{ textShadow: "0 1px 8px rgba(0,0,0,0.9)" }}
    >
      {version === null ? "…" : normalizeVersion(version)}
    </span>
  );
}
