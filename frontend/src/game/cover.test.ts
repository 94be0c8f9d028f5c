import { afterEach, describe, expect, it } from "vitest";
import { coverSize, gamePaneSize } from "./cover";

describe("coverSize", () => {
  it("sizes the art from the pane's diagonal: 1280 x 628 at 1.5", () => {
    const { width, height } = coverSize(1280, 628, 1.5);
    expect(width).toBeCloseTo(1425.8, 1);
    expect(height).toBeCloseTo(950.5, 1);
  });

  const cases: [string, number, number, number, number, number][] = [
    // A tall pane: the diagonal's height is short of the pane, so the height leads.
    ["tall pane grows to its height", 300, 1000, 16 / 9, 1000 * (16 / 9), 1000],
    // A wide pane with a square art: the diagonal's width stands, the height follows it.
    ["wide pane, square art", 1600, 900, 1, Math.hypot(1600, 900), Math.hypot(1600, 900)],
    ["square pane at 16:9 grows to its height", 1000, 1000, 16 / 9, 16000 / 9, 1000],
    ["ratio 0 counts as 16:9", 1000, 1000, 0, 16000 / 9, 1000],
    ["negative ratio counts as 16:9", 1000, 1000, -2, 16000 / 9, 1000],
    // A very wide art on a tall pane: the height leads, the width still covers the pane.
    ["wide art, narrow pane", 400, 1000, 4, 4000, 1000],
    ["zero width", 0, 500, 1.5, 0, 0],
    ["negative height", 500, -1, 1.5, 0, 0],
  ];
  it.each(cases)("%s", (_name, w, h, r, ew, eh) => {
    const size = coverSize(w, h, r);
    expect(size.width).toBeCloseTo(ew, 6);
    expect(size.height).toBeCloseTo(eh, 6);
    if (ew > 0) {
      expect(size.width).toBeGreaterThanOrEqual(w);
      expect(size.height).toBeGreaterThanOrEqual(h);
    }
  });
});

describe("gamePaneSize", () => {
  afterEach(() => document.body.replaceChildren());

  it("takes the window without a measurable pane, never under 320 px high", () => {
    // jsdom lays nothing out, so the pane's box is 0 x 0.
    const pane = document.createElement("section");
    pane.id = "kestran-game-tab-pane";
    document.body.append(pane);
    window.innerWidth = 1024;
    window.innerHeight = 400;
    expect(gamePaneSize()).toEqual({ width: 1024, height: 320 });
    window.innerHeight = 800;
    expect(gamePaneSize()).toEqual({ width: 1024, height: 668 });
  });

  it("takes the pane's box when it has one", () => {
    const pane = document.createElement("section");
    pane.id = "kestran-game-tab-pane";
    pane.getBoundingClientRect = () => ({ width: 1280, height: 628 }) as DOMRect;
    document.body.append(pane);
    expect(gamePaneSize()).toEqual({ width: 1280, height: 628 });
  });
});
