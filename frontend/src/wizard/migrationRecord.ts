import { STORAGE_KEYS } from "../native/storageKeys";

/** The launcher version the wizard belongs to; also what the legacy commands are told. */
export const MIGRATION_WIZARD_VERSION = "0.1.4";

export interface LegacyCleanupRecord {
  version: string;
  status: "done" | "failed";
}

export function isMigrationWizardDue(): boolean {
  return (
    localStorage.getItem(STORAGE_KEYS.migrationWizardCompletedVersion) !== MIGRATION_WIZARD_VERSION
  );
}

export function markMigrationWizardCompleted(): void {
  localStorage.setItem(STORAGE_KEYS.migrationWizardCompletedVersion, MIGRATION_WIZARD_VERSION);
}

/** The stored record, or null for anything that is not a well-formed one. */
export function readLegacyCleanupRecord(): LegacyCleanupRecord | null {
  const raw = localStorage.getItem(STORAGE_KEYS.legacyCleanup);
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { version, status } = value as Record<string, unknown>;
  if (typeof version !== "string" || version === "") return null;
  if (status !== "done" && status !== "failed") return null;
  return { version, status };
}

export function isLegacyCleanupDone(): boolean {
  const record = readLegacyCleanupRecord();
  return record?.status === "done" && record.version === MIGRATION_WIZARD_VERSION;
}

function writeRecord(status: LegacyCleanupRecord["status"]): void {
  const record: LegacyCleanupRecord = { version: MIGRATION_WIZARD_VERSION, status };
  localStorage.setItem(STORAGE_KEYS.legacyCleanup, JSON.stringify(record));
}

export function recordLegacyCleanupDone(): void {
  writeRecord("done");
  markMigrationWizardCompleted();
}

export function recordLegacyCleanupFailed(): void {
  writeRecord("failed");
}

/** Makes the wizard due again at the next page load. */
export function replayMigrationWizard(): void {
  localStorage.removeItem(STORAGE_KEYS.migrationWizardCompletedVersion);
}
