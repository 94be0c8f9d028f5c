import { useLayoutEffect, useRef, useState } from "react";
import { coverSize, DEFAULT_ART_RATIO, gamePaneSize, type Size } from "./cover";

export const KEY_ART_URL = "/assets/background-BYOlGUAz.png";

export function GameBackground() {
  const holder = useRef<HTMLDivElement>(null);
  const [pane, setPane] = useState<Size>(gamePaneSize);
  const [ratio, setRatio] = useState(DEFAULT_ART_RATIO);

  useLayoutEffect(() => {
    const own = holder.current;
    if (!own) return;
    const target = own.parentElement ?? own;
    const measure = () => {
      const box = target.getBoundingClientRect();
      // A collapsed pane (hidden, mid-layout) would shrink the art to nothing.
      if (box.width > 0 && box.height > 0) setPane({ width: box.width, height: box.height });
    };
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(target);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, []);

  const art = coverSize(pane.width, pane.height, ratio);
  return (
    <div
      ref={holder}
      aria-hidden="true"
      className="pointer-events-none absolute inset-0 overflow-hidden select-none"
    >
      <img
        src={KEY_ART_URL}
        alt=""
        draggable={false}
        onLoad={(e) => {
          const { naturalWidth, naturalHeight } = e.currentTarget;
          if (naturalWidth > 0 && naturalHeight > 0) setRatio(naturalWidth / naturalHeight);
        }}
        className="absolute top-1/2 left-1/2 max-w-none -translate-x-1/2 -translate-y-1/2"
        style={{ width: art.width, height: art.height }}
      />
      <div className="absolute inset-0 bg-gradient-to-b from-kestran-bg/15 via-kestran-bg/30 to-kestran-bg/50" />
      <div className="absolute inset-0 bg-[radial-gradient(ellipse_at_center,transparent_0%,rgba(7,8,18,0.45)_100%)]" />
    </div>
  );
}
