export { BrandMark, type BrandMarkSize } from "./BrandMark";
export * from "./migrationRecord";
export { MigrationWizard } from "./MigrationWizard";
export { useMigrationGate } from "./useMigrationGate";
export type { MigrationResult, MigrationStep } from "./useMigrationWizard";
