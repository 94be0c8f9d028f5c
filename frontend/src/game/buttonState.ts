import type { Texts } from "../i18n/texts";
import type { GameInstallStatus, LauncherManifest, MaintenanceMessage } from "../native/types";

export type GameButtonState =
  "INSTALL" | "UPDATE" | "DOWNLOADING" | "VERIFYING" | "PLAY" | "RUNNING" | "MAINTENANCE";

export interface ButtonStateInput {
  local: GameInstallStatus | null;
  manifest: LauncherManifest | null;
  maintenance: boolean;
  downloading: boolean;
  verifying: boolean;
  running: boolean;
  downloadPct: number;
}

export function deriveButtonState(input: ButtonStateInput): GameButtonState {
  if (input.maintenance) return "MAINTENANCE";
  if (input.running) return "RUNNING";
  if (input.downloading) return "DOWNLOADING";
  if (input.verifying) return "VERIFYING";
  const installed = input.local?.executableFound === true;
  const game = input.manifest?.game;
  if (game) {
    if (!installed) return "INSTALL";
    // Exact texts on purpose: "1.2" and "1.2.0" are different builds to the service.
    const remote = game.version ?? "";
    const local = input.local?.localVersion ?? "";
    return remote !== "" && local !== "" && remote !== local ? "UPDATE" : "PLAY";
  }
  return installed ? "PLAY" : "INSTALL";
}

// Math.round takes halves up (2.5 -> 3), which is what the label wants.
function roundHalfUp(value: number): number {
  return Math.round(value);
}

export function gameButtonLabel(
  state: GameButtonState,
  s: Texts,
  versionLabel: string | null | undefined,
  percentage: number,
  speedMbps: number,
): string {
  switch (state) {
    case "INSTALL":
      return s.install;
    case "UPDATE":
      return versionLabel ? `${s.update} (${versionLabel})` : s.update;
    case "DOWNLOADING": {
      const base = `${s.downloading} ${roundHalfUp(percentage)}%`;
      return speedMbps !== 0 ? `${base} — ${speedMbps.toFixed(1)} MB/s` : base;
    }
    case "VERIFYING":
      return s.verifying;
    case "PLAY":
      return s.play;
    case "RUNNING":
      return s.running;
    case "MAINTENANCE":
      return s.maintenance;
  }
}

/** The language is the service's choice order, not the interface's. */
export function maintenanceMessageText(message: MaintenanceMessage | undefined): string | null {
  if (message == null) return null;
  if (typeof message === "string") return message.trim() || null;
  for (const key of ["ru", "en", "zh"] as const) {
    const text = message[key];
    if (typeof text === "string" && text.trim() !== "") return text.trim();
  }
  return null;
}
