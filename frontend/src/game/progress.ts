import type { DownloadProgress, InstallPhase } from "../native/types";

export interface InstallProgress {
  downloading: boolean;
  verifying: boolean;
  downloadPct: number;
  /** MB/s, 1 MB = 1,048,576 bytes. */
  speed: number;
}

export const INITIAL_PROGRESS: InstallProgress = {
  downloading: false,
  verifying: false,
  downloadPct: 0,
  speed: 0,
};

export function applyDownloadProgress(prev: InstallProgress, p: DownloadProgress): InstallProgress {
  // An unknown total keeps the last figure rather than dropping to 0.
  const downloadPct =
    p.total_bytes > 0 ? (p.downloaded_bytes / p.total_bytes) * 100 : prev.downloadPct;
  return { ...prev, downloadPct, speed: p.speed_bps / 1_048_576 };
}

export function applyInstallPhase(prev: InstallProgress, phase: InstallPhase): InstallProgress {
  const next = { ...prev, verifying: phase === "verifying" };
  if (phase === "downloading" || phase === "extracting") next.downloading = true;
  if (phase === "done") {
    next.downloading = false;
    next.verifying = false;
  }
  return next;
}
