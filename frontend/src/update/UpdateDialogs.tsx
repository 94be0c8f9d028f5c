import type { ReactNode } from "react";
import { useLocale } from "../i18n";
import { BrandSidePanel } from "./BrandSidePanel";
import { openMakerSite } from "./UpdateBanner";
import { useLauncherUpdate } from "./updateContext";

const QUIET_BUTTON =
  "rounded border border-kestran-border px-6 py-2.5 text-sm font-medium text-kestran-muted hover:border-kestran-neon/50";
const MAIN_BUTTON =
  "rounded border border-kestran-neon/60 bg-kestran-neon/15 px-6 py-2.5 text-sm font-semibold uppercase tracking-wider text-kestran-neon shadow-neon hover:bg-kestran-neon/25";

function DialogFrame({
  title,
  children,
  quiet,
  onQuiet,
  main,
  onMain,
}: {
  title: string;
  children: ReactNode;
  quiet: string;
  onQuiet: () => void;
  main: string;
  onMain: () => void;
}) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/75 p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="flex max-h-[90vh] w-full max-w-3xl overflow-hidden rounded-lg border border-kestran-border bg-kestran-bg shadow-2xl"
      >
        <BrandSidePanel />
        <div className="flex min-w-0 flex-1 flex-col justify-between overflow-y-auto p-8">
          <div>
            <h2 className="text-2xl font-semibold text-kestran-text">{title}</h2>
            {children}
          </div>
          <div className="mt-8 flex justify-end gap-3">
            <button type="button" onClick={onQuiet} className={QUIET_BUTTON}>
              {quiet}
            </button>
            <button type="button" onClick={onMain} className={MAIN_BUTTON}>
              {main}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

function DiscoverLink({ label }: { label: string }) {
  return (
    <button
      type="button"
      onClick={openMakerSite}
      className="mt-4 block text-left text-sm text-kestran-neon hover:underline"
    >
      {label}
    </button>
  );
}

function ErrorLine({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p role="alert" className="mt-4 text-sm text-[#f87171]">
      {text}
    </p>
  );
}

export function UpdateModal() {
  const { s } = useLocale();
  const { ui, update, upgradeError, checkError, closeModal, startDownload } = useLauncherUpdate();
  if (ui !== "modal" || !update) return null;
  return (
    <DialogFrame
      title={s.launcherUpdateModalTitle}
      quiet={s.launcherLater}
      onQuiet={closeModal}
      main={s.launcherUpgradeNow}
      onMain={() => void startDownload()}
    >
      <p className="mt-3 text-sm leading-relaxed text-kestran-muted">{s.launcherUpdateModalBody}</p>
      <p className="mt-2 text-xs text-kestran-gold">
        {s.launcherUpdateVersion(update.version, update.currentVersion)}
      </p>
      <DiscoverLink label={s.launcherDiscoverLink} />
      <p className="mt-6 text-sm text-kestran-muted">{s.launcherGameSafeNote}</p>
      <ErrorLine text={upgradeError ?? checkError} />
    </DialogFrame>
  );
}

export function ReadyToInstallDialog() {
  const { s } = useLocale();
  const { ui, update, upgradeError, deferInstall, startInstall } = useLauncherUpdate();
  if (ui !== "readyToInstall" || !update) return null;
  return (
    <DialogFrame
      title={s.launcherReadyInstallTitle}
      quiet={s.launcherNotNow}
      onQuiet={deferInstall}
      main={s.launcherInstall}
      onMain={() => void startInstall()}
    >
      <p className="mt-3 text-sm leading-relaxed text-kestran-muted">
        {s.launcherReadyInstallBody}
      </p>
      <DiscoverLink label={s.launcherDiscoverLink} />
      <ErrorLine text={upgradeError} />
    </DialogFrame>
  );
}
