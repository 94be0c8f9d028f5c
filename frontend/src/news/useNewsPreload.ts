import { useEffect } from "react";
import type { LauncherManifest } from "../native/types";
import { loadNewsCached, newsFeedUrlFor } from "./newsSource";

/** Keeps the news cache warm: at start and after every manifest the root receives. */
export function useNewsPreload(manifest: LauncherManifest | null): void {
  useEffect(() => {
    loadNewsCached(newsFeedUrlFor(manifest)).catch(() => {});
  }, [manifest]);
}
