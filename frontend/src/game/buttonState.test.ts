import { describe, expect, it } from "vitest";
import { TEXTS } from "../i18n/texts";
import type { GameInstallStatus, LauncherManifest } from "../native/types";
import {
  deriveButtonState,
  gameButtonLabel,
  maintenanceMessageText,
  type ButtonStateInput,
  type GameButtonState,
} from "./buttonState";

const local = (
  executableFound: boolean,
  localVersion: string | null = null,
): GameInstallStatus => ({
  installPath: "/games/kestran",
  executableFound,
  localVersion,
  localBuild: null,
  diskBytes: null,
});

const manifest = (version: string | null): LauncherManifest => ({
  launcher: { version: "0.1.4", min_required_version: "0.1.0", download_url: "" },
  game:
    version === null
      ? null
      : {
          version,
          build_number: 57,
          size_bytes: 1,
          archive_url: "a",
          manifest_hashes_url: "h",
          executable_rel_path: "Kestran/Binaries/Win64/Kestran.exe",
        },
  maintenance: { active: false },
});

const base: ButtonStateInput = {
  local: null,
  manifest: null,
  maintenance: false,
  downloading: false,
  verifying: false,
  running: false,
  downloadPct: 0,
};

describe("deriveButtonState", () => {
  const cases: [string, Partial<ButtonStateInput>, GameButtonState][] = [
    [
      "maintenance over running",
      { maintenance: true, running: true, downloading: true },
      "MAINTENANCE",
    ],
    ["running over downloading", { running: true, downloading: true, verifying: true }, "RUNNING"],
    [
      "downloading over verifying, whatever the percentage",
      { downloading: true, verifying: true, downloadPct: 250 },
      "DOWNLOADING",
    ],
    [
      "verifying alone",
      { verifying: true, manifest: manifest("1.0"), local: local(true, "1.0") },
      "VERIFYING",
    ],
    [
      "1.0 published, 1.0.0 installed",
      { manifest: manifest("1.0"), local: local(true, "1.0.0") },
      "UPDATE",
    ],
    ["same version", { manifest: manifest("1.2.0"), local: local(true, "1.2.0") }, "PLAY"],
    [
      "installed version unknown",
      { manifest: manifest("1.2.0"), local: local(true, null) },
      "PLAY",
    ],
    ["installed version empty", { manifest: manifest("1.2.0"), local: local(true, "") }, "PLAY"],
    ["published version empty", { manifest: manifest(""), local: local(true, "1.0") }, "PLAY"],
    [
      "published, not installed",
      { manifest: manifest("1.2.0"), local: local(false, "1.0") },
      "INSTALL",
    ],
    ["published, no local status", { manifest: manifest("1.2.0") }, "INSTALL"],
    ["no manifest, executable found", { local: local(true, "0.9") }, "PLAY"],
    ["no manifest, nothing installed", { local: local(false) }, "INSTALL"],
    [
      "manifest without a game, executable found",
      { manifest: manifest(null), local: local(true, "0.9") },
      "PLAY",
    ],
    ["manifest without a game, nothing installed", { manifest: manifest(null) }, "INSTALL"],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(deriveButtonState({ ...base, ...input })).toBe(expected);
  });
});

describe("gameButtonLabel", () => {
  const { ru, en } = TEXTS;
  const cases: [GameButtonState, typeof ru, string | null, number, number, string][] = [
    ["INSTALL", ru, "1.2.0", 0, 0, "УСТАНОВИТЬ"],
    ["UPDATE", ru, "1.2.0", 0, 0, "ОБНОВИТЬ (1.2.0)"],
    ["UPDATE", en, null, 0, 0, "UPDATE"],
    ["UPDATE", en, "", 0, 0, "UPDATE"],
    ["DOWNLOADING", ru, null, 42.5, 3.25, "ЗАГРУЗКА 43% — 3.3 MB/s"],
    ["DOWNLOADING", en, null, 42.49, 12, "DOWNLOADING 42% — 12.0 MB/s"],
    ["DOWNLOADING", en, null, 0.5, 0, "DOWNLOADING 1%"],
    ["DOWNLOADING", en, null, 137.2, 0.04, "DOWNLOADING 137% — 0.0 MB/s"],
    ["VERIFYING", ru, null, 0, 0, "ПРОВЕРКА ФАЙЛОВ…"],
    ["VERIFYING", en, null, 0, 0, "VERIFYING FILES…"],
    ["PLAY", ru, "1.2.0", 0, 0, "ИГРАТЬ"],
    ["RUNNING", en, null, 0, 0, "RUNNING…"],
    ["MAINTENANCE", ru, null, 0, 0, "ТЕХРАБОТЫ"],
  ];
  it.each(cases)("%s %#", (state, texts, version, pct, speed, expected) => {
    expect(gameButtonLabel(state, texts, version, pct, speed)).toBe(expected);
  });
});

describe("maintenanceMessageText", () => {
  const cases: [string, Parameters<typeof maintenanceMessageText>[0], string | null][] = [
    ["absent", undefined, null],
    ["null", null, null],
    ["text, trimmed", "  Работы до 18:00 \n", "Работы до 18:00"],
    ["blank text", " \t ", null],
    ["object: ru first", { en: "Back at six", ru: " Работы " }, "Работы"],
    ["object: blank ru falls to en", { ru: "  ", en: "Back at six " }, "Back at six"],
    ["object: zh last", { ru: "", en: "", zh: " 维护 " }, "维护"],
    ["object: nothing usable", { ru: "", en: " " }, null],
    ["empty object", {}, null],
  ];
  it.each(cases)("%s", (_name, message, expected) => {
    expect(maintenanceMessageText(message)).toBe(expected);
  });
});
