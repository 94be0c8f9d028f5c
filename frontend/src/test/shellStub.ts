import { vi } from "vitest";
import type { EventHandler } from "../shell/types";

type Reply = (args: Record<string, unknown>) => unknown;

// A stand-in for the object the desktop shell injects: replies by command name, records calls,
// and lets a test emit events. Screens come up past the first-run wizard unless `firstRun`.
export function installShellStub(
  replies: Record<string, Reply | unknown> = {},
  { firstRun = false }: { firstRun?: boolean } = {},
) {
  if (!firstRun) localStorage.setItem("kestran.migrationWizardCompletedVersion", "0.1.4");
  const handlers = new Map<string, Set<EventHandler>>();
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    if (!(name in replies)) throw `Command ${name} not found`;
    const reply = replies[name];
    return typeof reply === "function" ? (reply as Reply)(args) : reply;
  });
  const listen = vi.fn(async (event: string, handler: EventHandler) => {
    const set = handlers.get(event) ?? new Set();
    set.add(handler);
    handlers.set(event, set);
    return () => void set.delete(handler);
  });
  window.__KESTRAN_INTERNALS__ = { invoke, listen };
  return {
    invoke,
    listen,
    emit(event: string, payload: unknown) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
    listenerCount(event: string) {
      return handlers.get(event)?.size ?? 0;
    },
  };
}
