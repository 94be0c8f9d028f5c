import { describe, expect, it } from "vitest";
import type { InstallPhase } from "../native/types";
import {
  applyDownloadProgress,
  applyInstallPhase,
  INITIAL_PROGRESS,
  type InstallProgress,
} from "./progress";

const at = (p: Partial<InstallProgress>): InstallProgress => ({ ...INITIAL_PROGRESS, ...p });

describe("download-progress", () => {
  it("works the percentage and the speed out of the payload", () => {
    const next = applyDownloadProgress(at({ downloading: true }), {
      downloaded_bytes: 25,
      total_bytes: 200,
      speed_bps: 3 * 1_048_576,
      eta_seconds: 1,
    });
    expect(next).toEqual(at({ downloading: true, downloadPct: 12.5, speed: 3 }));
  });

  it("keeps the percentage when the total is unknown, yet still takes the speed", () => {
    const next = applyDownloadProgress(at({ downloadPct: 40, speed: 9 }), {
      downloaded_bytes: 999,
      total_bytes: 0,
      speed_bps: 524_288,
      eta_seconds: 0,
    });
    expect(next).toEqual(at({ downloadPct: 40, speed: 0.5 }));
  });

  it("lets the percentage pass 100 as it comes", () => {
    const next = applyDownloadProgress(INITIAL_PROGRESS, {
      downloaded_bytes: 300,
      total_bytes: 200,
      speed_bps: 0,
      eta_seconds: 0,
    });
    expect(next.downloadPct).toBe(150);
  });
});

describe("install-phase", () => {
  const cases: [InstallPhase, Partial<InstallProgress>, Partial<InstallProgress>][] = [
    ["downloading", {}, { downloading: true, verifying: false }],
    ["extracting", { verifying: true }, { downloading: true, verifying: false }],
    ["verifying", {}, { downloading: false, verifying: true }],
    ["verifying", { downloading: true }, { downloading: true, verifying: true }],
    [
      "done",
      { downloading: true, verifying: true, downloadPct: 100 },
      { downloading: false, verifying: false, downloadPct: 100 },
    ],
  ];
  it.each(cases)("%s from %o", (phase, before, after) => {
    expect(applyInstallPhase(at(before), phase)).toEqual(at({ ...before, ...after }));
  });
});
