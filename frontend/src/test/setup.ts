import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

beforeEach(() => {
  // Unit tests never reach the network: a test that expects a request stubs fetch itself.
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: unknown) => {
      throw new TypeError(`unexpected request to ${String(input)}`);
    }),
  );
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__KESTRAN_INTERNALS__;
});
