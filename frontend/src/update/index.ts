export { classifyUpdaterError, type UpdaterErrorClass } from "./classifyUpdaterError";
export {
  fetchLatestLauncherJson,
  isLauncherUpdateFeed,
  type LauncherUpdateFeed,
} from "./latestLauncherJson";
export { LatestVersionCorner, useLatestLauncherVersion } from "./latestVersion";
export { LauncherUpdateProvider, type UpdaterBinding } from "./LauncherUpdateProvider";
export { normalizeVersion } from "./normalizeVersion";
export { ReadyToInstallDialog, UpdateModal } from "./UpdateDialogs";
export { UpdateBanner } from "./UpdateBanner";
export { UpdateProgressOverlay } from "./UpdateProgressOverlay";
export { useLauncherUpdate, type LauncherUpdateValue, type UpdateUi } from "./updateContext";
