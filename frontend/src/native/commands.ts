import { DEFAULT_INSTALL_DIR, DEFAULT_MANIFEST_URL } from "../config";
import { invokeCommand, isDesktopShell } from "./bridge";
import { STORAGE_KEYS } from "./storageKeys";
import type {
  GameInstallStatus,
  InstallGameRequest,
  IntegrityResult,
  LaunchGameOptions,
  LauncherManifest,
  LegacyDetectResult,
  LegacyUninstallResult,
} from "./types";

// Every native command the page uses, each through exactly one wrapper. Replies and error texts
// pass through unchanged; absent optional arguments are sent as null.

export function detectLegacyLauncher(currentVersion: string): Promise<LegacyDetectResult> {
  return invokeCommand("detect_legacy_launcher", { currentVersion });
}

export function uninstallLegacyLauncher(currentVersion: string): Promise<LegacyUninstallResult> {
  return invokeCommand("uninstall_legacy_launcher", { currentVersion });
}

export async function checkInstallStatus(
  installPath: string,
  executableRelPath?: string | null,
): Promise<GameInstallStatus> {
  if (!isDesktopShell()) {
    return {
      installPath,
      executableFound: false,
      localVersion: null,
      localBuild: null,
      diskBytes: null,
    };
  }
  return invokeCommand("check_game_status", {
    installPath,
    executableRelPath: executableRelPath ?? null,
  });
}

export function fetchDirectoryHealth(baseUrl?: string | null): Promise<boolean> {
  return invokeCommand("fetch_directory_health", { baseUrl: baseUrl ?? null });
}

export async function fetchManifest(): Promise<LauncherManifest> {
  if (!isDesktopShell()) return fetchManifestFromWeb(DEFAULT_MANIFEST_URL);
  return invokeCommand("fetch_manifest", { manifestUrl: null });
}

export async function fetchManifestFromWeb(url: string): Promise<LauncherManifest> {
  const address = url.trim();
  if (address === "") throw new Error("VITE_LAUNCHER_MANIFEST_URL is not configured");
  const res = await fetch(address, { headers: { Accept: "application/json" } });
  if (!res.ok) throw new Error(`manifest HTTP ${res.status}`);
  return (await res.json()) as LauncherManifest;
}

export async function fetchPublicPageHtml(url: string): Promise<string> {
  if (isDesktopShell()) return invokeCommand("fetch_public_page_html", { url });
  const address = url.trim();
  if (address === "") throw new Error("fetchPublicPageHtml: url required on web");
  const res = await fetch(address);
  if (!res.ok) throw new Error(`page HTTP ${res.status}`);
  return res.text();
}

export function installGame(request: InstallGameRequest): Promise<IntegrityResult> {
  return invokeCommand("install_game", { request });
}

export function launchGame(options: LaunchGameOptions): Promise<null> {
  return invokeCommand("launch_game", {
    installPath: options.installPath,
    exchangeCode: options.exchangeCode,
    stateNonce: options.state,
    serverIp: options.serverIp ?? null,
    directoryUrl: options.directoryUrl ?? null,
    executableRelPath: options.executableRelPath ?? null,
    hideWindow: options.hideWindow ?? null,
  });
}

export async function storeAuthToken(refreshToken: string): Promise<null> {
  if (isDesktopShell()) return invokeCommand("store_auth_token", { refreshToken });
  localStorage.setItem(STORAGE_KEYS.refreshToken, refreshToken);
  return null;
}

export async function getStoredAuthToken(): Promise<string | null> {
  if (isDesktopShell()) return invokeCommand("get_stored_auth_token");
  return localStorage.getItem(STORAGE_KEYS.refreshToken);
}

export async function clearAuthToken(): Promise<null> {
  if (isDesktopShell()) return invokeCommand("clear_auth_token");
  localStorage.removeItem(STORAGE_KEYS.refreshToken);
  return null;
}

export async function defaultGameInstallPath(): Promise<string> {
  if (!isDesktopShell()) return DEFAULT_INSTALL_DIR;
  return invokeCommand("default_game_install_path");
}

export async function setMaintenanceFlag(active: boolean): Promise<null> {
  if (!isDesktopShell()) return null;
  return invokeCommand("set_maintenance_flag", { active });
}

export function pauseDownload(): Promise<null> {
  return invokeCommand("pause_download");
}

export function resumeDownload(): Promise<null> {
  return invokeCommand("resume_download");
}

export function verifyInstalledGame(
  installPath: string,
  manifestHashesUrl: string,
): Promise<IntegrityResult> {
  return invokeCommand("verify_installed_game", { installPath, manifestHashesUrl });
}
