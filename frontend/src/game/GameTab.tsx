import { useLocale } from "../i18n/localeContext";
import { maintenanceMessageText, type GameButtonState } from "./buttonState";
import { GameBackground } from "./GameBackground";
import { GameButton } from "./GameButton";
import type { LauncherManifest } from "../native/types";

export interface GameTabProps {
  installFolder: string;
  manifest: LauncherManifest | null;
  manifestError: string | null;
  buttonState: GameButtonState;
  downloading: boolean;
  downloadPct: number;
  speed: number;
  paused: boolean;
  installError: string | null;
  onGameButtonClick: () => void;
  onPause: () => void;
  onResume: () => void;
  onPickFolder: () => void;
}

export function GameTab(props: GameTabProps) {
  const { s } = useLocale();
  const game = props.manifest?.game ?? null;
  const maintenance = props.manifest?.maintenance?.active === true;
  const maintenanceText = maintenance
    ? maintenanceMessageText(props.manifest?.maintenance?.message)
    : null;
  const blocked = !game && (props.buttonState === "INSTALL" || props.buttonState === "UPDATE");

  return (
    <>
      <GameBackground />
      <div className="relative flex w-full flex-col items-center gap-6">
        {props.installFolder !== "" && (
          <p
            data-testid="install-folder"
            className="max-w-[36rem] truncate text-center text-[11px] text-kestran-muted [text-shadow:0_2px_14px_rgba(0,0,0,0.92)]"
          >
            {props.installFolder}
          </p>
        )}
        <GameButton
          state={props.buttonState}
          versionLabel={game?.version}
          percentage={props.downloadPct}
          speed={props.speed}
          disabled={blocked}
          onClick={props.onGameButtonClick}
        />
        {props.manifestError !== null && !game && (
          <p className="max-w-[28rem] text-center text-xs text-kestran-muted">
            {s.manifestInstallBlocked}
          </p>
        )}
        {props.downloading && (
          <div className="flex gap-2 text-xs">
            <button
              type="button"
              onClick={props.onPause}
              className="rounded border border-kestran-border px-3 py-1"
            >
              {s.pause}
            </button>
            <button
              type="button"
              onClick={props.onResume}
              disabled={!props.paused}
              className="rounded border border-kestran-neon/50 px-3 py-1 disabled:opacity-40"
            >
              {s.resume}
            </button>
          </div>
        )}
        <button
          type="button"
          onClick={props.onPickFolder}
          className="text-xs text-kestran-neon hover:underline"
        >
          {s.pickFolder}
        </button>
        {maintenanceText !== null && <p className="text-sm text-[#fcd34d]">{maintenanceText}</p>}
        {props.installError !== null && (
          <p role="alert" className="max-w-[28rem] text-center text-sm text-[#f87171]">
            {props.installError}
          </p>
        )}
      </div>
    </>
  );
}
