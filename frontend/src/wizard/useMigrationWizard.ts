import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../app/errorText";
import { detectLegacyLauncher, uninstallLegacyLauncher } from "../native/commands";
import {
  isLegacyCleanupDone,
  MIGRATION_WIZARD_VERSION,
  recordLegacyCleanupDone,
  recordLegacyCleanupFailed,
} from "./migrationRecord";

export type MigrationStep = "welcome" | "checking" | "uninstallInfo" | "uninstalling" | "complete";
export type MigrationResult = "notFound" | "removed" | "checkFailed";

export interface MigrationWizardState {
  step: MigrationStep;
  checkProgress: number;
  checkError: string | null;
  removeProgress: number;
  removeError: string | null;
  result: MigrationResult;
  toastVisible: boolean;
}

/** What a step that is running may do; every call is a no-op once the step has been left. */
interface StepRun {
  readonly live: () => boolean;
  tick(ms: number, fn: () => void): void;
  stopTicking(): void;
  after(ms: number, fn: () => void): void;
  cancel(): void;
}

function startRun(): StepRun {
  let live = true;
  let ticker: ReturnType<typeof setInterval> | undefined;
  const delays: ReturnType<typeof setTimeout>[] = [];
  const stopTicking = () => {
    if (ticker !== undefined) clearInterval(ticker);
    ticker = undefined;
  };
  return {
    live: () => live,
    tick(ms, fn) {
      stopTicking();
      ticker = setInterval(fn, ms);
    },
    stopTicking,
    after(ms, fn) {
      if (live) delays.push(setTimeout(() => live && fn(), ms));
    },
    cancel() {
      live = false;
      stopTicking();
      delays.forEach(clearTimeout);
    },
  };
}

const counted = (n: unknown) => (typeof n === "number" && n > 0 ? n : 0);

// A storage that refuses the write must not strand the player inside the wizard.
function store(write: () => void) {
  try {
    write();
  } catch (err) {
    console.error("[MigrationWizard] storage write failed:", err);
  }
}

const CHECK_START = 8;
const CHECK_TICK_MS = 220;
const REMOVE_TICK_MS = 400;

export function useMigrationWizard() {
  const [state, setState] = useState<MigrationWizardState>({
    step: "welcome",
    checkProgress: 0,
    checkError: null,
    removeProgress: 0,
    removeError: null,
    result: "notFound",
    toastVisible: true,
  });
  const run = useRef<StepRun | null>(null);
  const patch = useCallback(
    (p: Partial<MigrationWizardState>) => setState((prev) => ({ ...prev, ...p })),
    [],
  );

  // Leaving a step ends its timers and makes its late replies change nothing.
  const enter = useCallback(
    (step: MigrationStep): StepRun => {
      run.current?.cancel();
      const next = startRun();
      run.current = next;
      patch({ step });
      return next;
    },
    [patch],
  );

  useEffect(() => () => run.current?.cancel(), []);

  const start = useCallback(() => {
    const r = enter("checking");
    patch({ checkError: null, checkProgress: CHECK_START });
    r.tick(CHECK_TICK_MS, () =>
      setState((prev) =>
        prev.checkProgress < 88 ? { ...prev, checkProgress: prev.checkProgress + 3 } : prev,
      ),
    );
    if (isLegacyCleanupDone()) {
      r.stopTicking();
      patch({ checkProgress: 100, result: "notFound" });
      r.after(250, () => enter("complete"));
      return;
    }
    detectLegacyLauncher(MIGRATION_WIZARD_VERSION).then(
      (reply) => {
        if (!r.live()) return;
        r.stopTicking();
        if (counted(reply?.found_count) > 0) {
          patch({ checkProgress: 100 });
          r.after(400, () => enter("uninstallInfo"));
        } else {
          store(recordLegacyCleanupDone);
          patch({ checkProgress: 100, result: "notFound" });
          r.after(400, () => enter("complete"));
        }
      },
      (err: unknown) => {
        if (!r.live()) return;
        r.stopTicking();
        patch({ checkError: errorText(err), result: "checkFailed", checkProgress: 100 });
        r.after(600, () => enter("complete"));
      },
    );
  }, [enter, patch]);

  const uninstall = useCallback(() => {
    const r = enter("uninstalling");
    patch({ removeError: null, removeProgress: CHECK_START });
    r.tick(REMOVE_TICK_MS, () =>
      setState((prev) =>
        prev.removeProgress < 92 ? { ...prev, removeProgress: prev.removeProgress + 2 } : prev,
      ),
    );
    uninstallLegacyLauncher(MIGRATION_WIZARD_VERSION).then(
      (reply) => {
        if (!r.live()) return;
        r.stopTicking();
        store(recordLegacyCleanupDone);
        patch({
          removeProgress: 100,
          result: counted(reply?.removed_count) > 0 ? "removed" : "notFound",
        });
        r.after(500, () => enter("complete"));
      },
      (err: unknown) => {
        if (!r.live()) return;
        r.stopTicking();
        store(recordLegacyCleanupFailed);
        patch({ removeError: errorText(err), removeProgress: 100, result: "notFound" });
        r.after(800, () => enter("complete"));
      },
    );
  }, [enter, patch]);

  const hideToast = useCallback(() => patch({ toastVisible: false }), [patch]);

  return { ...state, start, uninstall, hideToast };
}
