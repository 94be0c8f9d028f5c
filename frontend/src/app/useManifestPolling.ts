import { useEffect, useState } from "react";
import { loadManifestCached } from "../game/manifestCache";
import { setMaintenanceFlag } from "../native/commands";
import type { LauncherManifest } from "../native/types";
import { errorText } from "./errorText";

const MANIFEST_POLL_MS = 60_000;

export interface ManifestState {
  manifest: LauncherManifest | null;
  /** Message of the last failed load; cleared by the next good one. */
  manifestError: string | null;
}

export function useManifestPolling(): ManifestState {
  const [state, setState] = useState<ManifestState>({ manifest: null, manifestError: null });

  useEffect(() => {
    let live = true;
    const pollManifest = async (force: boolean) => {
      try {
        const manifest = await loadManifestCached(force);
        if (!live) return;
        setState({ manifest, manifestError: null });
        // The native side refuses to launch during maintenance; keep it told.
        setMaintenanceFlag(manifest.maintenance?.active === true).catch(() => {});
      } catch (err) {
        if (!live) return;
        // The manifest loaded before stays in use.
        setState((prev) => ({ ...prev, manifestError: errorText(err) }));
      }
    };
    void pollManifest(false);
    const timer = setInterval(() => void pollManifest(true), MANIFEST_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  return state;
}
