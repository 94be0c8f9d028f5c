export interface Size {
  width: number;
  height: number;
}

export const DEFAULT_ART_RATIO = 16 / 9;
const PANE_ID = "kestran-game-tab-pane";

/** The art covers the pane even when it is rotated out of shape by the diagonal. */
export function coverSize(width: number, height: number, ratio: number): Size {
  if (width <= 0 || height <= 0) return { width: 0, height: 0 };
  const r = ratio > 0 ? ratio : DEFAULT_ART_RATIO;
  const d = Math.sqrt(width * width + height * height);
  let w = d;
  let h = d / r;
  if (h < height) {
    h = height;
    w = h * r;
  }
  if (w < width) {
    w = width;
    h = w / r;
  }
  return { width: w, height: h };
}

/** The first guess before the component can measure its own parent. */
export function gamePaneSize(): Size {
  if (typeof window === "undefined") return { width: 960, height: 520 };
  const pane = document.getElementById(PANE_ID);
  if (pane) {
    const box = pane.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) return { width: box.width, height: box.height };
  }
  return { width: window.innerWidth, height: Math.max(320, window.innerHeight - 132) };
}
