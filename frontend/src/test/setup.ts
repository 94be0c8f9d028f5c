import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, beforeEach, vi } from "vitest";
// The bridge loads these on its first call; compiled here, that call costs a test no compile time.
import "../shell/core";
import "../shell/event";

// A file's first render and role query warm up React, the query library's tables and the DOM's
// selector and style caches: done here, before the first test, no test's time-out pays for them.
render(createElement("nav", null, createElement("button", null, "warm")));
screen.getByRole("button", { name: "warm" });
cleanup();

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
