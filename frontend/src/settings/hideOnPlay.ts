import { STORAGE_KEYS } from "../native/storageKeys";

/** On unless the stored choice is exactly "false". */
export function readHideOnPlay(): boolean {
  return localStorage.getItem(STORAGE_KEYS.hideOnPlay) !== "false";
}

export function storeHideOnPlay(on: boolean): void {
  localStorage.setItem(STORAGE_KEYS.hideOnPlay, on ? "true" : "false");
}
