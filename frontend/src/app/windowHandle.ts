import type { ShellWindow } from "../shell/window";

export type WindowHandle = Pick<ShellWindow, "minimize" | "toggleMaximize" | "close">;

// One request shared by the three title-bar buttons.
let pending: Promise<WindowHandle> | undefined;

async function requestHandle(): Promise<WindowHandle> {
  try {
    const mod = await import("../shell/window");
    if (typeof mod.getCurrentWindow === "function") return mod.getCurrentWindow();
  } catch (err) {
    console.error("[TitleBar] window module failed:", err);
  }
  try {
    const mod = await import("../shell/webviewWindow");
    const handle = mod.getCurrentWebviewWindow?.();
    if (handle) return handle;
  } catch (err) {
    console.error("[TitleBar] webviewWindow module failed:", err);
  }
  throw new Error("no window interface available");
}

export function currentWindowHandle(): Promise<WindowHandle> {
  pending ??= requestHandle();
  return pending;
}

/** Lets the next request start afresh. */
export function forgetWindowHandle(): void {
  pending = undefined;
}

export async function runWindowAction(action: (w: WindowHandle) => Promise<void>): Promise<void> {
  try {
    await action(await currentWindowHandle());
  } catch (err) {
    console.error("[TitleBar] window action failed:", err);
  }
}
