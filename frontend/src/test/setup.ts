import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

beforeEach(() => {
  // Screens are tested past the first-run wizard; the wizard's own tests clear this.
  localStorage.setItem("kestran.migrationWizardCompletedVersion", "0.1.4");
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
