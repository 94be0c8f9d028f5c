import { describe, expect, it } from "vitest";
import {
  isLegacyCleanupDone,
  isMigrationWizardDue,
  markMigrationWizardCompleted,
  readLegacyCleanupRecord,
  recordLegacyCleanupDone,
  recordLegacyCleanupFailed,
  replayMigrationWizard,
} from "./migrationRecord";

const COMPLETED = "kestran.migrationWizardCompletedVersion";
const CLEANUP = "kestran.legacyCleanup";

describe("migration records", () => {
  it.each([
    [null, true],
    ["", true],
    ["0.1.3", true],
    ["0.1.4 ", true],
    ["0.1.4", false],
  ])("completed version %j: due is %s", (stored, due) => {
    if (stored !== null) localStorage.setItem(COMPLETED, stored);
    expect(isMigrationWizardDue()).toBe(due);
  });

  it("marks, and replays by removing the key", () => {
    markMigrationWizardCompleted();
    expect(localStorage.getItem(COMPLETED)).toBe("0.1.4");
    expect(isMigrationWizardDue()).toBe(false);
    replayMigrationWizard();
    expect(localStorage.getItem(COMPLETED)).toBeNull();
    expect(isMigrationWizardDue()).toBe(true);
  });

  it.each([
    ["not JSON", "done", null, false],
    ["JSON null", "null", null, false],
    ["an array", '["0.1.4","done"]', null, false],
    ["no version", '{"status":"done"}', null, false],
    ["an empty version", '{"version":"","status":"done"}', null, false],
    ["a numeric version", '{"version":14,"status":"done"}', null, false],
    ["another status", '{"version":"0.1.4","status":"skipped"}', null, false],
    [
      "a failed record",
      '{"version":"0.1.4","status":"failed"}',
      { version: "0.1.4", status: "failed" },
      false,
    ],
    [
      "an older version's done",
      '{"version":"0.1.3","status":"done"}',
      { version: "0.1.3", status: "done" },
      false,
    ],
    [
      "this version's done",
      '{"status":"done","version":"0.1.4","x":1}',
      { version: "0.1.4", status: "done" },
      true,
    ],
  ])("a stored record with %s", (_, raw, record, done) => {
    localStorage.setItem(CLEANUP, raw);
    expect(readLegacyCleanupRecord()).toEqual(record);
    expect(isLegacyCleanupDone()).toBe(done);
  });

  it("records done together with the completed version, and failed alone", () => {
    recordLegacyCleanupFailed();
    expect(localStorage.getItem(CLEANUP)).toBe('{"version":"0.1.4","status":"failed"}');
    expect(localStorage.getItem(COMPLETED)).toBeNull();
    recordLegacyCleanupDone();
    expect(localStorage.getItem(CLEANUP)).toBe('{"version":"0.1.4","status":"done"}');
    expect(localStorage.getItem(COMPLETED)).toBe("0.1.4");
  });
});
