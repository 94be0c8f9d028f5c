import { internals } from "./core";
import type { EventHandler, Unlisten } from "./types";

export function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  return internals().listen(event, handler);
}
