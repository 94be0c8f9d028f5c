import { useCallback, useState } from "react";
import { isDesktopShell } from "../native/bridge";
import { isMigrationWizardDue, markMigrationWizardCompleted } from "./migrationRecord";

/** Decided once, at the root's first render: the wizard runs inside the shell only. */
export function useMigrationGate(): { wizardShown: boolean; finishWizard: () => void } {
  const [wizardShown, setWizardShown] = useState(() => isDesktopShell() && isMigrationWizardDue());
  const finishWizard = useCallback(() => {
    try {
      markMigrationWizardCompleted();
    } catch (err) {
      // The player still gets the launcher; the wizard just comes back next time.
      console.error("[MigrationWizard] storage write failed:", err);
    }
    setWizardShown(false);
  }, []);
  return { wizardShown, finishWizard };
}
