import { useEffect, useState, type ReactNode } from "react";
import { TitleBar } from "../app/TitleBar";
import { MAKER_SITE_URL } from "../config";
import { LanguageSwitch } from "../i18n/LanguageSwitch";
import { useLocale } from "../i18n/localeContext";
import { openExternal } from "../native/plugins";
import { BrandMark } from "./BrandMark";
import { MIGRATION_WIZARD_VERSION } from "./migrationRecord";
import { useMigrationWizard, type MigrationResult } from "./useMigrationWizard";

const STEP_COUNT = 4;

function openMakerSite() {
  openExternal(MAKER_SITE_URL).catch((err: unknown) => console.error("[MigrationWizard]", err));
}

const WIDE = "(min-width: 1024px)";

function wideQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(WIDE)
    : null;
}

function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => wideQuery()?.matches ?? false);
  useEffect(() => {
    const query = wideQuery();
    if (!query) return;
    const onChange = () => setWide(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return wide;
}

export function WizardBackdrop() {
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
      <div className="absolute inset-0 bg-linear-to-br from-[#1b0f3a] via-kestran-bg to-black" />
      <div className="absolute top-1/2 -right-40 h-[32rem] w-[32rem] -translate-y-1/2 rounded-full bg-kestran-neon/20 blur-[120px]" />
    </div>
  );
}

const outlineButton =
  "rounded border border-kestran-neon px-8 py-3 text-sm font-semibold tracking-wider text-kestran-neon shadow-neon hover:bg-kestran-neon/10";
const mainButton =
  "rounded border border-kestran-neon/60 bg-kestran-neon/15 px-6 py-2.5 text-sm font-semibold tracking-wider text-kestran-neon shadow-neon hover:bg-kestran-neon/25";

function WizardPreviewToast({ onOk }: { onOk: () => void }) {
  const { s } = useLocale();
  return (
    <div
      role="status"
      className="absolute right-6 bottom-6 z-10 w-80 rounded-lg border border-kestran-border bg-kestran-panel/95 p-4 text-xs shadow-lg"
    >
      <p className="text-sm font-semibold text-kestran-text">{s.migrationPreviewToastTitle}</p>
      <p className="mt-2 text-kestran-muted">{s.migrationPreviewToastBody}</p>
      <p className="mt-2 text-kestran-muted">{s.migrationPreviewToastHint}</p>
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          onClick={onOk}
          className="rounded border border-kestran-border px-3 py-1 text-kestran-text hover:bg-kestran-border"
        >
          OK
        </button>
        <button
          type="button"
          onClick={openMakerSite}
          className="rounded border border-kestran-neon/50 px-3 py-1 text-kestran-neon hover:bg-kestran-neon/10"
        >
          {s.migrationLeaveFeedback}
        </button>
      </div>
    </div>
  );
}

function WizardWelcome({ onStart }: { onStart: () => void }) {
  const { s } = useLocale();
  const wide = useWideWindow();
  return (
    <div className="relative flex h-full flex-col items-center justify-center gap-6 px-8 text-center">
      <BrandMark size={wide ? "lg" : "md"} />
      <h1 className="max-w-2xl text-3xl font-semibold text-kestran-text md:text-4xl">
        {s.migrationWelcomeTitle}
      </h1>
      <p className="max-w-xl text-sm text-kestran-muted md:text-base">{s.migrationWelcomeBody}</p>
      <button type="button" onClick={onStart} className={outlineButton}>
        {s.migrationStart}
      </button>
      <p className="text-xs text-kestran-muted">
        {s.migrationVersionLabel(MIGRATION_WIZARD_VERSION)}
      </p>
    </div>
  );
}

export function WizardProgressStep({
  label,
  title,
  subtitle,
  progress,
  error,
  indeterminate,
}: {
  label: string;
  title: string;
  subtitle: string;
  progress: number;
  error: string | null;
  indeterminate: boolean;
}) {
  const width = indeterminate ? 28 + progress / 2 : Math.max(progress, 4);
  return (
    <div className="relative flex h-full flex-col items-center justify-center px-8">
      <div className="w-full max-w-xl">
        <p className="text-xs font-medium tracking-wider text-kestran-neon">{label}</p>
        <h2 className="mt-2 text-2xl font-semibold text-kestran-text">{title}</h2>
        <p className="mt-1 text-sm text-kestran-muted">{subtitle}</p>
        <div
          role="progressbar"
          aria-label={title}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={indeterminate ? undefined : progress}
          data-progress={progress}
          className="mt-6 h-2 w-full overflow-hidden rounded-full bg-kestran-border"
        >
          <div
            className="h-full rounded-full bg-linear-to-r from-kestran-neon to-[#8b5cf6]"
            style={{
              width: `${Math.min(width, 100)}%`,
              transition: `width ${indeterminate ? 300 : 200}ms ease-out`,
            }}
          />
        </div>
        {error && <p className="mt-3 text-sm text-[#fcd34d]">{error}</p>}
      </div>
    </div>
  );
}

export function WizardInfoCard({
  title,
  children,
  action,
  onAction,
  actionClassName = "",
}: {
  title: string;
  children: ReactNode;
  action: string;
  onAction: () => void;
  actionClassName?: string;
}) {
  return (
    <div className="absolute inset-0 flex items-center justify-center bg-black/50 p-6">
      <div
        role="dialog"
        aria-label={title}
        className="flex max-h-full w-full max-w-lg flex-col overflow-y-auto rounded-lg border border-kestran-border bg-kestran-panel p-6"
      >
        <h2 className="text-xl font-semibold text-kestran-text">{title}</h2>
        <div className="mt-3 text-sm text-kestran-muted">{children}</div>
        <div className="mt-6 flex justify-end">
          <button type="button" onClick={onAction} className={`${mainButton} ${actionClassName}`}>
            {action}
          </button>
        </div>
      </div>
    </div>
  );
}

function completeTexts(result: MigrationResult, s: ReturnType<typeof useLocale>["s"]) {
  if (result === "removed")
    return { title: s.migrationTransferTitle, body: s.migrationTransferBody };
  const body =
    result === "checkFailed"
      ? `${s.migrationTransferBodyNoLegacy}\n\n${s.migrationCheckFailed}`
      : s.migrationTransferBodyNoLegacy;
  return { title: s.migrationTransferTitleReady, body };
}

/** The first-run screens of this launcher version, over the whole window. */
export function MigrationWizard({ onDone }: { onDone: () => void }) {
  const { s } = useLocale();
  const w = useMigrationWizard();

  let content: ReactNode;
  switch (w.step) {
    case "welcome":
      content = <WizardWelcome onStart={w.start} />;
      break;
    case "checking":
      content = (
        <WizardProgressStep
          label={s.migrationStepOf(2, STEP_COUNT)}
          title={s.migrationCheckingTitle}
          subtitle={s.migrationCheckingHint}
          progress={w.checkProgress}
          error={w.checkError}
          indeterminate={w.checkProgress < 100}
        />
      );
      break;
    case "uninstallInfo":
      content = (
        <WizardInfoCard
          title={s.migrationUninstallTitle}
          action={s.migrationUninstallButton}
          actionClassName="uppercase"
          onAction={w.uninstall}
        >
          <p>{s.migrationUninstallLead}</p>
          <p className="mt-3 text-kestran-text">{s.migrationUninstallWhenRemoving}</p>
          <ul className="mt-2 list-disc space-y-1 pl-5">
            {s.migrationUninstallBullets.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </WizardInfoCard>
      );
      break;
    case "uninstalling":
      content = (
        <WizardProgressStep
          label={s.migrationStepOf(3, STEP_COUNT)}
          title={s.migrationRemovingTitle}
          subtitle={s.launcherUpgradeInstallingHint}
          progress={w.removeProgress}
          error={w.removeError}
          indeterminate={false}
        />
      );
      break;
    case "complete": {
      const { title, body } = completeTexts(w.result, s);
      content = (
        <WizardInfoCard title={title} action={s.migrationContinue} onAction={onDone}>
          <p className="whitespace-pre-line">{body}</p>
          {w.removeError && <p className="mt-3 text-[#fcd34d]">{w.removeError}</p>}
        </WizardInfoCard>
      );
      break;
    }
  }

  return (
    <div
      data-step={w.step}
      className="fixed inset-0 z-40 flex flex-col bg-kestran-bg text-kestran-text"
    >
      <TitleBar />
      <div className="relative min-h-0 flex-1 overflow-hidden">
        <WizardBackdrop />
        {content}
        <LanguageSwitch className="absolute top-4 right-4 z-20 border border-kestran-border bg-black/40 px-2 py-1" />
        {w.step === "welcome" && w.toastVisible && <WizardPreviewToast onOk={w.hideToast} />}
      </div>
      <footer className="flex shrink-0 items-center justify-between border-t border-kestran-border px-4 py-2 text-[11px] text-kestran-muted">
        <span>{s.migrationVersionLabel(MIGRATION_WIZARD_VERSION)} (Windows)</span>
        <button type="button" onClick={openMakerSite} className="hover:text-kestran-text">
          {s.migrationLeaveFeedback}
        </button>
      </footer>
    </div>
  );
}
