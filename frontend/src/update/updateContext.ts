import { createContext, useContext } from "react";
import type { Update } from "../shell/updater";

export type UpdateUi =
  "none" | "banner" | "modal" | "downloading" | "readyToInstall" | "installing";

export const BUSY_STATES: readonly UpdateUi[] = ["downloading", "readyToInstall", "installing"];

/** What the provider needs of an offered update: the shell binding's handle satisfies it. */
export type UpdateHandle = Pick<
  Update,
  "version" | "currentVersion" | "download" | "install" | "close"
>;

export interface CheckAnswer {
  update: UpdateHandle | null;
  error: string | null;
}

export interface LauncherUpdateValue {
  update: UpdateHandle | null;
  ui: UpdateUi;
  progressPct: number;
  upgradeError: string | null;
  checkError: string | null;
  checking: boolean;
  packageReady: boolean;
  refreshCheck: (force?: boolean) => Promise<CheckAnswer>;
  openModal: () => void;
  dismissBanner: () => void;
  closeModal: () => void;
  startDownload: () => Promise<void>;
  startInstall: () => Promise<void>;
  deferInstall: () => void;
}

export const LauncherUpdateContext = createContext<LauncherUpdateValue | null>(null);

export function useLauncherUpdate(): LauncherUpdateValue {
  const value = useContext(LauncherUpdateContext);
  if (!value) throw new Error("useLauncherUpdate outside LauncherUpdateProvider");
  return value;
}
