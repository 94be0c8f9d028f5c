import type { KestranInternals } from "./types";

export function internals(): KestranInternals {
  const channel = typeof window === "undefined" ? undefined : window.__KESTRAN_INTERNALS__;
  if (!channel) throw new Error("desktop shell channel is not available");
  return channel;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return internals().invoke(name, args) as Promise<T>;
}
