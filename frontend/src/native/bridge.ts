import type { Unlisten } from "../shell/types";

type CoreModule = typeof import("../shell/core");
type EventModule = typeof import("../shell/event");

let core: Promise<CoreModule> | undefined;
let events: Promise<EventModule> | undefined;

/** Asked on every call: the same page also runs in an ordinary browser. */
export function isDesktopShell(): boolean {
  if (typeof window === "undefined") return false;
  return window.__KESTRAN_INTERNALS__ != null;
}

export async function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  if (!isDesktopShell()) throw new Error(`Desktop-only: ${name}`);
  // A failed load is not cached, so a later call can try again.
  core ??= import("../shell/core").catch((err: unknown) => {
    core = undefined;
    throw err;
  });
  const { invoke } = await core;
  return invoke<T>(name, args);
}

const doNothing: Unlisten = () => {};

/** Calls handler with each event's payload; outside the shell it never calls it. */
export async function listenEvent<P = unknown>(
  name: string,
  handler: (payload: P) => void,
): Promise<Unlisten> {
  if (!isDesktopShell()) return doNothing;
  events ??= import("../shell/event").catch((err: unknown) => {
    events = undefined;
    throw err;
  });
  const { listen } = await events;
  return listen(name, (payload) => handler(payload as P));
}
