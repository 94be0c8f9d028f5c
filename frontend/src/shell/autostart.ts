import { invoke } from "./core";

export function isEnabled(): Promise<boolean> {
  return invoke("plugin:autostart|is_enabled");
}
export function enable(): Promise<void> {
  return invoke("plugin:autostart|enable");
}
export function disable(): Promise<void> {
  return invoke("plugin:autostart|disable");
}
