import { useLocale } from "../i18n";
import { useLauncherUpdate } from "./updateContext";

const INSTALL_STRIPES = "repeating-linear-gradient(45deg, #22d3ee 0 8px, #0e7490 8px 16px)";

export function UpdateProgressOverlay() {
  const { s } = useLocale();
  const { ui, progressPct } = useLauncherUpdate();
  if (ui !== "downloading" && ui !== "installing") return null;
  const installing = ui === "installing";
  return (
    <div className="fixed inset-0 z-60 flex items-center justify-center bg-black/80">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={s.launcherUpgradeWait}
        className="w-full max-w-lg rounded-lg border border-kestran-border bg-kestran-panel px-10 py-8 shadow-2xl"
      >
        <h2 className="text-xl font-semibold text-kestran-text">{s.launcherUpgradeWait}</h2>
        <p className="mt-2 text-sm text-kestran-muted">
          {installing ? s.launcherUpgradeInstallingTitle : s.launcherUpgradeProgressTitle}
        </p>
        <p className="mt-1 text-xs text-kestran-muted">
          {installing ? s.launcherUpgradeInstallingHint : s.launcherUpgradeDownloading}
        </p>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={installing ? undefined : Math.round(progressPct)}
          className="mt-6 h-2 w-full overflow-hidden rounded-full bg-kestran-border"
        >
          {installing ? (
            <div
              className="h-full w-full animate-pulse rounded-full"
              style={{ backgroundImage: INSTALL_STRIPES, animationDuration: "2s" }}
            />
          ) : (
            <div
              className="h-full rounded-full bg-linear-to-r from-kestran-neon to-[#8b5cf6] transition-[width] duration-200"
              style={{ width: `${Math.max(8, Math.min(100, progressPct))}%` }}
            />
          )}
        </div>
        {!installing && (
          <p className="mt-2 text-right text-[11px] tabular-nums text-kestran-muted">
            {Math.round(progressPct)}%
          </p>
        )}
      </div>
    </div>
  );
}
