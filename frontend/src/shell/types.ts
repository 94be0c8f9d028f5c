// The object the desktop shell injects into the page before any script runs. Type-only module,
// so importing it never pulls a binding into the main bundle.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface KestranInternals {
  /** Resolves with the reply's JSON value, rejects with the error text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves with the function that ends the subscription. */
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
}

declare global {
  interface Window {
    __KESTRAN_INTERNALS__?: KestranInternals;
  }
}
