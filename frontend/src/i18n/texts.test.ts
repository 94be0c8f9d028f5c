import { describe, expect, it } from "vitest";
import { TEXTS } from "./texts";

const KEY_ORDER = `navHome navGame navNovira navProfile navSettings servers install update play
downloading verifying running maintenance pickFolder buildLine manifestLoading manifestErr
manifestInstallBlocked pause resume email password otp next signIn confirm back forgotPassword
showPassword hidePassword lang newsTitle newsLead newsOpenSite newsLoading newsFeedErr
newsFeedErrNetwork newsFeedErrParse newsFeedErrApiMissing newsFeedErrUpstream newsReadMore
noviraLead noviraOpenChat settingsGamePath settingsVersion settingsChangeInstallFolder
settingsAutostart settingsHideOnPlay settingsVerifyIntegrity settingsVerifyNoPath settingsVerifyOk
settingsVerifyFail launcherUpdaterDns launcherUpdaterMissing launcherUpdateBanner
launcherUpdateBannerReady launcherUpgradeNow launcherNotNow launcherLearnMore launcherLater
launcherUpdateModalTitle launcherUpdateModalBody launcherUpdateVersion launcherDiscoverLink
launcherGameSafeNote launcherUpgradeWait launcherUpgradeProgressTitle launcherUpgradeDownloading
launcherReadyInstallTitle launcherReadyInstallBody launcherInstall launcherUpgradeInstallingTitle
launcherUpgradeInstallingHint launcherUpdaterCurrent launcherUpdaterCheck migrationWelcomeTitle
migrationWelcomeBody migrationStart migrationVersionLabel migrationUninstallTitle
migrationUninstallLead migrationUninstallWhenRemoving migrationUninstallBullets
migrationUninstallButton migrationCheckingTitle migrationCheckingHint migrationCheckFailed
migrationStepOf migrationRemovingTitle migrationTransferTitle migrationTransferTitleReady
migrationTransferBody migrationTransferBodyNoLegacy migrationContinue migrationReplayWizard
migrationPreviewToastTitle migrationPreviewToastBody migrationPreviewToastHint
migrationLeaveFeedback profileCheckingSession profilePlayer profileCrystalsPaid profileCrystalsFree
profilePlatformVantryNote profileSignOut`.split(/\s+/);

const FUNCTIONS = [
  "buildLine",
  "manifestErr",
  "newsFeedErr",
  "settingsVerifyOk",
  "settingsVerifyFail",
  "launcherUpdateVersion",
  "migrationVersionLabel",
  "migrationStepOf",
];

describe("text tables", () => {
  it.each(["ru", "en"] as const)(
    "%s carries the 105 keys in order with the right kinds",
    (lang) => {
      const table = TEXTS[lang] as unknown as Record<string, unknown>;
      expect(KEY_ORDER).toHaveLength(105);
      expect(Object.keys(table)).toEqual(KEY_ORDER);
      for (const key of KEY_ORDER) {
        const value = table[key];
        if (FUNCTIONS.includes(key)) expect(typeof value, key).toBe("function");
        else if (key === "migrationUninstallBullets") expect(value).toHaveLength(5);
        else expect(value, key).toMatch(/\S/);
      }
    },
  );

  it.each([
    ["ru", (t: typeof TEXTS.ru) => t.buildLine("1.2.0", 57), "Сборка 1.2.0 (#57)"],
    ["en", (t: typeof TEXTS.ru) => t.buildLine("1.2.0", 57), "Build 1.2.0 (#57)"],
    ["ru", (t: typeof TEXTS.ru) => t.manifestErr("boom"), "Манифест: boom"],
    [
      "en",
      (t: typeof TEXTS.ru) => t.newsFeedErr("HTTP 503"),
      "Server feed unavailable (HTTP 503).",
    ],
    ["ru", (t: typeof TEXTS.ru) => t.settingsVerifyOk(3), "Целостность OK (3 файлов)."],
    ["en", (t: typeof TEXTS.ru) => t.settingsVerifyFail(2), "Mismatched files: 2."],
    // New version first in the call, current version first on screen.
    [
      "ru",
      (t: typeof TEXTS.ru) => t.launcherUpdateVersion("0.2.0", "0.1.4"),
      "Версия 0.1.4 → 0.2.0",
    ],
    [
      "en",
      (t: typeof TEXTS.ru) => t.launcherUpdateVersion("0.2.0", "0.1.4"),
      "Version 0.1.4 → 0.2.0",
    ],
    ["ru", (t: typeof TEXTS.ru) => t.migrationVersionLabel("0.1.4"), "P 0.1.4"],
    ["ru", (t: typeof TEXTS.ru) => t.migrationStepOf(1, 3), "Шаг 1 из 3"],
    ["en", (t: typeof TEXTS.ru) => t.migrationStepOf(2, 3), "Step 2 of 3"],
  ] as const)("%s text function gives %#", (lang, call, expected) => {
    expect(call(TEXTS[lang])).toBe(expected);
  });

  it("uses the typographic characters where they belong", () => {
    expect(TEXTS.ru.verifying).toBe("ПРОВЕРКА ФАЙЛОВ\u2026");
    expect(TEXTS.en.running).toBe("RUNNING\u2026");
    expect(TEXTS.ru.manifestInstallBlocked).toContain(" \u2014 ");
    expect(TEXTS.ru.launcherReadyInstallBody).toContain("\u00abУСТАНОВИТЬ\u00bb");
    expect(TEXTS.en.migrationCheckFailed).toContain("couldn\u2019t");
    expect(TEXTS.en.migrationTransferTitleReady).toBe("You\u2019re all set");
    expect(TEXTS.en.launcherDiscoverLink).toBe("Discover what\u2019s new");
    expect(TEXTS.en.migrationPreviewToastTitle.startsWith("You're using")).toBe(true);
    const all = JSON.stringify([TEXTS.ru, TEXTS.en]);
    expect(all).not.toContain("...");
  });

  it("builds the news and update texts from the configured hosts", () => {
    expect(TEXTS.ru.newsOpenSite).toBe("Открыть news.example.invalid/news");
    expect(TEXTS.en.newsFeedErrUpstream).toBe(
      "The news proxy could not load news.example.invalid. Try again later or open the site manually.",
    );
    expect(TEXTS.en.launcherUpdaterDns).toMatch(/published on kestran-updates bucket\.$/);
    expect(TEXTS.ru.launcherUpdaterDns).toMatch(/latest\.json на kestran-updates\.$/);
  });
});
