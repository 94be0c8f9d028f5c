import { useLocale } from "../i18n/localeContext";
import { gameButtonLabel, type GameButtonState } from "./buttonState";

export interface GameButtonProps {
  state: GameButtonState;
  versionLabel: string | null | undefined;
  percentage: number;
  speed: number;
  disabled: boolean;
  onClick: () => void;
}

export function GameButton({
  state,
  versionLabel,
  percentage,
  speed,
  disabled,
  onClick,
}: GameButtonProps) {
  const { s } = useLocale();
  const off = disabled || state === "RUNNING" || state === "MAINTENANCE";
  const fill = Math.max(0, Math.min(100, percentage));
  return (
    <button
      type="button"
      data-state={state}
      disabled={off}
      onClick={onClick}
      className="relative w-full max-w-[28rem] overflow-hidden rounded-lg border border-kestran-neon/50 bg-gradient-to-r from-kestran-neon/20 to-kestran-magenta/20 px-8 py-4 text-lg font-bold uppercase tracking-[0.1em] text-kestran-text shadow-neon hover:from-kestran-neon/30 disabled:cursor-not-allowed disabled:opacity-50"
    >
      {state === "DOWNLOADING" && (
        <span
          data-testid="game-button-fill"
          aria-hidden="true"
          className="absolute inset-y-0 left-0 bg-kestran-neon/25 transition-[width] duration-150"
          style={{ width: `${fill}%` }}
        />
      )}
      <span className="relative">{gameButtonLabel(state, s, versionLabel, percentage, speed)}</span>
    </button>
  );
}
