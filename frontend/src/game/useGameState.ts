import { useCallback, useEffect, useState } from "react";
import { DEFAULT_INSTALL_DIR, DIRECTORY_URL } from "../config";
import { errorText } from "../app/errorText";
import { directoryBaseUrl } from "../app/serverStatus";
import {
  checkInstallStatus,
  defaultGameInstallPath,
  installGame,
  launchGame,
  pauseDownload,
  resumeDownload,
} from "../native/commands";
import {
  onDownloadProgress,
  onGameLaunched,
  onGameTerminated,
  onInstallPhase,
} from "../native/events";
import { pickInstallFolder } from "../native/plugins";
import { readHideOnPlay } from "../settings/hideOnPlay";
import { STORAGE_KEYS } from "../native/storageKeys";
import type { GameInstallStatus, LauncherManifest } from "../native/types";
import type { Unlisten } from "../shell/types";
import { deriveButtonState, type GameButtonState } from "./buttonState";
import { randomUuidV4 } from "./uuid";
import {
  applyDownloadProgress,
  applyInstallPhase,
  INITIAL_PROGRESS,
  type InstallProgress,
} from "./progress";

export interface PlayDeps {
  accessToken: string | null;
  // Signs in from the stored refresh token; the access token, or null when that cannot be done.
  restoreSession: () => Promise<string | null>;
  createLaunchExchange: (accessToken: string, state: string) => Promise<string>;
  showProfile: () => void;
}

/** A failed check reads as no status, hence INSTALL. */
function localStatusOf(
  folder: string,
  executableRelPath: string | null,
): Promise<GameInstallStatus | null> {
  if (folder === "") return Promise.resolve(null);
  return checkInstallStatus(folder, executableRelPath).catch(() => null);
}

function storedInstallPath(): string {
  return localStorage.getItem(STORAGE_KEYS.installPath) ?? "";
}

/** The game's state for the page's life: App calls it once and keeps it across tabs. */
export function useGameState(manifest: LauncherManifest | null) {
  const [installFolder, setInstallFolder] = useState(storedInstallPath);
  const [local, setLocal] = useState<GameInstallStatus | null>(null);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<InstallProgress>(INITIAL_PROGRESS);
  const [paused, setPaused] = useState(false);
  const [installError, setInstallError] = useState<string | null>(null);

  const exePath = manifest?.game?.executable_rel_path ?? null;

  // First start: settle on a folder once, so every later check has one.
  useEffect(() => {
    if (storedInstallPath() !== "") return;
    let live = true;
    defaultGameInstallPath()
      .catch(() => DEFAULT_INSTALL_DIR)
      .then((folder) => {
        if (!live) return;
        try {
          localStorage.setItem(STORAGE_KEYS.installPath, folder);
        } catch {
          // Storage refused: the folder still holds for this page's life.
        }
        setInstallFolder(folder);
      });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    // Only the newest folder's answer counts when checks overlap.
    void localStatusOf(installFolder, exePath).then((status) => live && setLocal(status));
    return () => {
      live = false;
    };
  }, [installFolder, exePath]);

  useEffect(() => {
    let live = true;
    const unlisteners: Unlisten[] = [];
    const keep = (p: Promise<Unlisten>) =>
      p.then(
        (u) => (live ? unlisteners.push(u) : u()),
        () => {},
      );
    keep(onDownloadProgress((p) => setProgress((prev) => applyDownloadProgress(prev, p))));
    keep(onInstallPhase((phase) => setProgress((prev) => applyInstallPhase(prev, phase))));
    keep(onGameLaunched(() => setRunning(true)));
    keep(onGameTerminated(() => setRunning(false)));
    return () => {
      live = false;
      unlisteners.forEach((u) => u());
    };
  }, []);

  const chooseInstallFolder = useCallback(async () => {
    const folder = await pickInstallFolder(installFolder);
    if (folder === null) return;
    localStorage.setItem(STORAGE_KEYS.installPath, folder);
    setInstallFolder(folder);
  }, [installFolder]);

  const maintenance = manifest?.maintenance?.active === true;
  const buttonState: GameButtonState = deriveButtonState({
    local,
    manifest,
    maintenance,
    downloading: progress.downloading,
    verifying: progress.verifying,
    running,
    downloadPct: progress.downloadPct,
  });

  const install = async () => {
    setInstallError(null);
    let folder = installFolder;
    if (folder === "") {
      await chooseInstallFolder();
      folder = storedInstallPath();
    }
    const game = manifest?.game;
    if (folder === "" || !game) return;
    setProgress((prev) => ({ ...prev, downloading: true, downloadPct: 0 }));
    try {
      await installGame({
        installPath: folder,
        version: game.version,
        buildNumber: game.build_number,
        archiveUrl: game.archive_url,
        manifestHashesUrl: game.manifest_hashes_url,
      });
      setLocal(await localStatusOf(folder, exePath));
    } catch (err) {
      setInstallError(errorText(err));
    } finally {
      setProgress((prev) => ({ ...prev, downloading: false, verifying: false }));
    }
  };

  const play = async (deps: PlayDeps) => {
    // The signed-in state lives in the page, so a reload (the wizard's replay, a fresh start)
    // drops it while the stored token still signs the player in.
    const accessToken = deps.accessToken ?? (await deps.restoreSession().catch(() => null));
    if (!accessToken) {
      deps.showProfile();
      return;
    }
    if (installFolder === "" || local?.executableFound !== true) {
      await chooseInstallFolder();
      return;
    }
    const state = randomUuidV4();
    const exchangeCode = await deps.createLaunchExchange(accessToken, state);
    await launchGame({
      installPath: installFolder,
      exchangeCode,
      state,
      directoryUrl: directoryBaseUrl(DIRECTORY_URL) || null,
      executableRelPath: exePath,
      serverIp: null,
      hideWindow: readHideOnPlay(),
    });
  };

  const onGameButtonClick = (deps: PlayDeps) => {
    const run = async () => {
      if (buttonState === "INSTALL" || buttonState === "UPDATE") await install();
      else if (buttonState === "PLAY") await play(deps);
    };
    // A failed exchange or launch leaves the button at PLAY; the console keeps the reason.
    run().catch((err: unknown) => console.error("[GameButton]", err));
  };

  return {
    installFolder,
    local,
    running,
    progress,
    paused,
    installError,
    buttonState,
    chooseInstallFolder,
    onGameButtonClick,
    pause: () => {
      setPaused(true);
      pauseDownload().catch(() => {});
    },
    resume: () => {
      setPaused(false);
      resumeDownload().catch(() => {});
    },
  };
}
