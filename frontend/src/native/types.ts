// Replies and payloads of the native side, with the keys exactly as it writes them.

export interface LauncherSection {
  version: string;
  min_required_version: string;
  download_url: string;
}

export interface GameSection {
  version: string;
  build_number: number;
  size_bytes: number;
  archive_url: string;
  manifest_hashes_url: string;
  executable_rel_path: string;
}

/** In web mode the message may still be the service's per-language object. */
export type MaintenanceMessage = string | Partial<Record<"ru" | "en" | "zh", string>> | null;

export interface MaintenanceSection {
  active: boolean;
  message?: MaintenanceMessage;
}

export interface LauncherManifest {
  schema_version?: number | null;
  launcher: LauncherSection;
  game?: GameSection | null;
  maintenance?: MaintenanceSection;
  news_feed_url?: string | null;
}

export interface GameInstallStatus {
  installPath: string;
  executableFound: boolean;
  localVersion: string | null;
  localBuild: number | null;
  diskBytes: number | null;
}

export interface InstallGameRequest {
  installPath: string;
  version: string;
  buildNumber: number;
  archiveUrl: string;
  manifestHashesUrl: string;
}

export interface IntegrityResult {
  ok: boolean;
  failedFiles: string[];
  checked: number;
}

export interface LegacyDetectResult {
  found_count: number;
  detail: string;
}

export interface LegacyUninstallResult {
  attempted: boolean;
  removed_count: number;
  detail: string;
}

export interface LaunchGameOptions {
  installPath: string;
  exchangeCode: string;
  state: string;
  serverIp?: string | null;
  directoryUrl?: string | null;
  executableRelPath?: string | null;
  // Whether window "main" goes away while the game runs; not given: it does.
  hideWindow?: boolean | null;
}

export interface DownloadProgress {
  downloaded_bytes: number;
  total_bytes: number;
  speed_bps: number;
  eta_seconds: number;
}

export type InstallPhase = "downloading" | "extracting" | "verifying" | "done";
