import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText } from "../app/errorText";
import { isDesktopShell } from "../native/bridge";
import { STORAGE_KEYS } from "../native/storageKeys";
import type { DownloadEvent } from "../shell/updater";
import {
  BUSY_STATES,
  LauncherUpdateContext,
  type CheckAnswer,
  type LauncherUpdateValue,
  type UpdateHandle,
  type UpdateUi,
} from "./updateContext";

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

export interface UpdaterBinding {
  check(): Promise<UpdateHandle | null>;
}

const loadShellUpdater = (): Promise<UpdaterBinding> => import("../shell/updater");

function readDismissed(): string | null {
  try {
    return localStorage.getItem(STORAGE_KEYS.launcherUpdateDismissed);
  } catch {
    return null;
  }
}

function isDismissed(update: UpdateHandle | null): boolean {
  return update !== null && update.version === readDismissed();
}

export function LauncherUpdateProvider({
  children,
  loadUpdater = loadShellUpdater,
}: {
  children: ReactNode;
  /** The updater binding; tests hand in a fake. */
  loadUpdater?: () => Promise<UpdaterBinding>;
}) {
  const [update, setUpdate] = useState<UpdateHandle | null>(null);
  const [ui, setUiState] = useState<UpdateUi>("none");
  const [progressPct, setProgressPct] = useState(0);
  const [upgradeError, setUpgradeError] = useState<string | null>(null);
  const [checkError, setCheckError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [packageReady, setPackageReady] = useState(false);

  // The check's guard must see the state of this moment, not of the last render.
  const uiRef = useRef<UpdateUi>("none");
  const handleRef = useRef<UpdateHandle | null>(null);
  const updateRef = useRef<UpdateHandle | null>(null);
  const packageReadyRef = useRef(false);
  const setUi = useCallback((next: UpdateUi) => {
    uiRef.current = next;
    setUiState(next);
  }, []);
  const setReady = useCallback((ready: boolean) => {
    packageReadyRef.current = ready;
    setPackageReady(ready);
  }, []);
  const busy = () => BUSY_STATES.includes(uiRef.current);

  const refreshCheck = useCallback(
    async (force = false): Promise<CheckAnswer> => {
      if (BUSY_STATES.includes(uiRef.current) && !force)
        return { update: handleRef.current, error: null };
      if (!isDesktopShell()) return { update: null, error: null };
      setChecking(true);
      setCheckError(null);
      try {
        const held = handleRef.current;
        if (held) {
          handleRef.current = null;
          setReady(false);
          await held.close().catch(() => undefined);
        }
        const binding = await loadUpdater();
        const answer = await binding.check();
        handleRef.current = answer;
        updateRef.current = answer;
        setUpdate(answer);
        if (answer === null) {
          if (!busy()) setUi("none");
        } else if (!isDismissed(answer)) {
          if (!busy()) setUi("banner");
        }
        return { update: answer, error: null };
      } catch (err) {
        const text = errorText(err);
        setCheckError(text);
        return { update: null, error: text };
      } finally {
        setChecking(false);
      }
    },
    [loadUpdater, setUi, setReady],
  );

  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    // First check right after mount; the state it sets belongs to its own turn.
    queueMicrotask(() => live && void refreshCheck());
    const timer = setInterval(() => void refreshCheck(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
      const held = handleRef.current;
      handleRef.current = null;
      held?.close().catch(() => undefined);
    };
  }, [refreshCheck]);

  const openModal = useCallback(() => {
    setUi(packageReadyRef.current ? "readyToInstall" : "modal");
  }, [setUi]);

  const dismissBanner = useCallback(() => {
    const current = updateRef.current;
    if (current) localStorage.setItem(STORAGE_KEYS.launcherUpdateDismissed, current.version);
    setUi("none");
  }, [setUi]);

  const backToBanner = useCallback(() => {
    const current = updateRef.current;
    setUi(current && !isDismissed(current) ? "banner" : "none");
  }, [setUi]);

  const startDownload = useCallback(async () => {
    const handle = handleRef.current ?? updateRef.current;
    if (!handle) return;
    setUpgradeError(null);
    setProgressPct(0);
    setUi("downloading");
    let total = 0;
    let received = 0;
    try {
      await handle.download((event: DownloadEvent) => {
        if (event.event === "Started") {
          total = event.data.contentLength ?? 0;
        } else if (event.event === "Progress") {
          received += event.data.chunkLength;
          // 100 % is kept for the end the plug-in reports.
          if (total > 0) setProgressPct(Math.min(99, (received / total) * 100));
        } else if (event.event === "Finished") {
          setProgressPct(100);
        }
      });
      setReady(true);
      setUi("readyToInstall");
    } catch (err) {
      setUpgradeError(errorText(err));
      setUi("modal");
    }
  }, [setUi, setReady]);

  const startInstall = useCallback(async () => {
    const handle = handleRef.current ?? updateRef.current;
    if (!handle) return;
    setUpgradeError(null);
    setUi("installing");
    setProgressPct(0);
    try {
      // On success the shell restarts the launcher; nothing is left to do here.
      await handle.install({ restartAfterInstall: true });
    } catch (err) {
      setUpgradeError(errorText(err));
      setUi("readyToInstall");
    }
  }, [setUi]);

  const value = useMemo<LauncherUpdateValue>(
    () => ({
      update,
      ui,
      progressPct,
      upgradeError,
      checkError,
      checking,
      packageReady,
      refreshCheck,
      openModal,
      dismissBanner,
      closeModal: backToBanner,
      startDownload,
      startInstall,
      deferInstall: backToBanner,
    }),
    [
      update,
      ui,
      progressPct,
      upgradeError,
      checkError,
      checking,
      packageReady,
      refreshCheck,
      openModal,
      dismissBanner,
      backToBanner,
      startDownload,
      startInstall,
    ],
  );
  return <LauncherUpdateContext.Provider value={value}>{children}</LauncherUpdateContext.Provider>;
}
