import { invoke } from "./core";

/** Opens a URL or path with the system's default handler. */
export function open(path: string): Promise<void> {
  return invoke("plugin:shell|open", { path });
}
