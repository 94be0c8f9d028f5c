export { invokeCommand, isDesktopShell, listenEvent } from "./bridge";
export * from "./commands";
export * from "./events";
export { openExternal, pickInstallFolder } from "./plugins";
export { STORAGE_KEYS } from "./storageKeys";
export type * from "./types";
