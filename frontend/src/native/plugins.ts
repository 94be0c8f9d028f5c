import { DEFAULT_INSTALL_DIR } from "../config";
import { isDesktopShell } from "./bridge";
import { STORAGE_KEYS } from "./storageKeys";

const WEB_FOLDER_PROMPT = "Путь установки игры (веб-лаунчер — укажите вручную):";

function nonEmptyTrimmed(value: string | null | undefined): string | null {
  const text = value?.trim() ?? "";
  return text === "" ? null : text;
}

/** The chosen folder, or null when the player cancelled. */
export async function pickInstallFolder(current?: string | null): Promise<string | null> {
  if (isDesktopShell()) {
    const { open } = await import("../shell/dialog");
    const picked = await open({ directory: true, multiple: false });
    return typeof picked === "string" && picked !== "" ? picked : null;
  }
  const suggested =
    nonEmptyTrimmed(current) ??
    nonEmptyTrimmed(localStorage.getItem(STORAGE_KEYS.installPath)) ??
    DEFAULT_INSTALL_DIR;
  return nonEmptyTrimmed(window.prompt(WEB_FOLDER_PROMPT, suggested));
}

/** Opens the address in the player's browser, never inside the launcher's page. */
export async function openExternal(url: string): Promise<void> {
  if (isDesktopShell()) {
    const { open } = await import("../shell/opener");
    await open(url);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
