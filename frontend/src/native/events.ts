import type { Unlisten } from "../shell/types";
import { listenEvent } from "./bridge";
import type { DownloadProgress, InstallPhase } from "./types";

export function onDownloadProgress(handler: (p: DownloadProgress) => void): Promise<Unlisten> {
  return listenEvent<DownloadProgress>("download-progress", handler);
}

export function onInstallPhase(handler: (phase: InstallPhase) => void): Promise<Unlisten> {
  return listenEvent<InstallPhase>("install-phase", handler);
}

export function onGameLaunched(handler: () => void): Promise<Unlisten> {
  return listenEvent("game-launched", () => handler());
}

export function onGameTerminated(handler: (exitCode: number) => void): Promise<Unlisten> {
  return listenEvent<{ exit_code: number }>("game-terminated", (p) => handler(p.exit_code));
}
