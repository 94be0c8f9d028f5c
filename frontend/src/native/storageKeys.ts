// Every web-storage key of the page, whoever reads or writes it.
export const STORAGE_KEYS = {
  installPath: "kestran.installPath",
  lang: "kestran.lang",
  launcherUpdateDismissed: "kestran.launcherUpdateDismissed",
  migrationWizardCompletedVersion: "kestran.migrationWizardCompletedVersion",
  legacyCleanup: "kestran.legacyCleanup",
  hideOnPlay: "kestran.hideOnPlay",
  // Web mode only: inside the shell the token lives in the system credential store.
  refreshToken: "kestran.refreshToken",
  // Session storage.
  cdnLatestJson: "kestran.cdnLatestJson",
} as const;
