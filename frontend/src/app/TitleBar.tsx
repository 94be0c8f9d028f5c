import { useEffect, type MouseEvent, type SyntheticEvent } from "react";
import { isDesktopShell } from "../native/bridge";
import { DRAG_REGION_ATTRIBUTE, installDragRegions } from "./dragRegion";
import {
  currentWindowHandle,
  forgetWindowHandle,
  runWindowAction,
  type WindowHandle,
} from "./windowHandle";

const stop = (e: SyntheticEvent) => e.stopPropagation();

function TitleBarButton({
  label,
  name,
  action,
  danger = false,
}: {
  label: string;
  name: string;
  action: (w: WindowHandle) => Promise<void>;
  danger?: boolean;
}) {
  const onClick = (e: MouseEvent) => {
    e.stopPropagation();
    void runWindowAction(action);
  };
  return (
    <button
      type="button"
      aria-label={name}
      title={name}
      onPointerDown={stop}
      onMouseDown={stop}
      onClick={onClick}
      className={`flex h-10 w-10 items-center justify-center rounded-none text-sm text-kestran-text ${
        danger ? "hover:bg-[#dc2626]/80 hover:text-white" : "hover:bg-kestran-border"
      }`}
    >
      {label}
    </button>
  );
}

export function TitleBarControls() {
  useEffect(() => {
    // Warm the handle so the first press acts at once; a failure here is retried on press.
    currentWindowHandle().catch(() => forgetWindowHandle());
  }, []);
  return (
    <div className="titlebar-controls relative z-[80] flex items-center gap-0.5 px-1">
      <TitleBarButton label="—" name="Minimize" action={(w) => w.minimize()} />
      <TitleBarButton label="□" name="Maximize" action={(w) => w.toggleMaximize()} />
      <TitleBarButton label="×" name="Close" action={(w) => w.close()} danger />
    </div>
  );
}

export function TitleBar() {
  const shell = isDesktopShell();
  useEffect(() => (shell ? installDragRegions() : undefined), [shell]);
  const drag = shell ? { [DRAG_REGION_ATTRIBUTE]: "" } : {};
  return (
    <header className="relative z-[70] flex h-10 shrink-0 border-b border-kestran-border bg-kestran-panel">
      <div {...drag} className="flex min-w-0 flex-1 items-center px-3">
        <span className="text-xs font-semibold tracking-[0.35em] text-kestran-neon">KESTRAN</span>
        <span {...drag} className="ml-4 text-[10px] text-kestran-muted">
          Ostrandel
        </span>
        {!shell && (
          <span className="ml-auto text-[10px] uppercase tracking-widest text-kestran-muted">
            Web
          </span>
        )}
      </div>
      {shell && <TitleBarControls />}
    </header>
  );
}
