import { MAKER_SITE_URL } from "../config";
import { useLocale } from "../i18n";
import { openExternal } from "../native/plugins";
import { useLauncherUpdate } from "./updateContext";

export function openMakerSite(): void {
  openExternal(MAKER_SITE_URL).catch((err) => console.error("[LauncherUpdate]", err));
}

/** The bar under the title bar while an update is offered. */
export function UpdateBanner() {
  const { s } = useLocale();
  const { ui, update, packageReady, openModal, dismissBanner } = useLauncherUpdate();
  if (ui !== "banner" || !update) return null;
  const button = "rounded px-3 py-1.5 font-semibold uppercase tracking-wider";
  return (
    <div
      role="status"
      className="flex flex-wrap items-center justify-between gap-2 border-b border-[#8b5cf6]/40 bg-linear-to-r from-[rgb(76_29_149/0.9)] to-[rgb(49_46_129/0.9)] px-4 py-2.5 text-xs text-white"
    >
      <span className="font-medium tracking-wide">
        {packageReady ? s.launcherUpdateBannerReady : s.launcherUpdateBanner}
      </span>
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          onClick={openModal}
          className={`${button} border border-white/30 bg-white/10 hover:bg-white/20`}
        >
          {packageReady ? s.launcherInstall : s.launcherUpgradeNow}
        </button>
        <button
          type="button"
          onClick={dismissBanner}
          className={`${button} text-white/80 hover:bg-white/10`}
        >
          {s.launcherNotNow}
        </button>
        <button
          type="button"
          onClick={openMakerSite}
          className={`${button} text-white/80 hover:underline`}
        >
          {s.launcherLearnMore}
        </button>
      </div>
    </div>
  );
}
