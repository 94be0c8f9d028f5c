import { getCurrentWindow, type ShellWindow } from "./window";

// The web view fills its window, so the web-view window is the window itself.
export function getCurrentWebviewWindow(): ShellWindow {
  return getCurrentWindow();
}
