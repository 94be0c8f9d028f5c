import { MAIN_WINDOW_LABEL } from "../config";
import { invoke } from "./core";

// The page lives in exactly one window, "main".
export class ShellWindow {
  constructor(readonly label: string) {}

  private call(op: string): Promise<void> {
    return invoke<void>(`plugin:window|${op}`, { label: this.label });
  }

  minimize(): Promise<void> {
    return this.call("minimize");
  }
  toggleMaximize(): Promise<void> {
    return this.call("toggle_maximize");
  }
  close(): Promise<void> {
    return this.call("close");
  }
  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }
  // What a double click on a drag region does.
  internalToggleMaximize(): Promise<void> {
    return this.call("internal_toggle_maximize");
  }
}

let current: ShellWindow | undefined;

export function getCurrentWindow(): ShellWindow {
  current ??= new ShellWindow(MAIN_WINDOW_LABEL);
  return current;
}
