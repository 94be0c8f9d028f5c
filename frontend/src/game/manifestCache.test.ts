import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import { deferred } from "../test/deferred";

// The cache is module state: every test gets a fresh copy of the module.
async function freshCache() {
  vi.resetModules();
  return (await import("./manifestCache")).loadManifestCached;
}

describe("loadManifestCached", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it("answers from the cache for 60 seconds, then fetches again", async () => {
    let n = 0;
    const shell = installShellStub({ fetch_manifest: () => ({ n: ++n }) });
    const load = await freshCache();
    await expect(load()).resolves.toEqual({ n: 1 });
    vi.setSystemTime(1_000_000 + 59_999);
    await expect(load()).resolves.toEqual({ n: 1 });
    vi.setSystemTime(1_000_000 + 60_000);
    await expect(load()).resolves.toEqual({ n: 2 });
    expect(shell.invoke).toHaveBeenCalledTimes(2);
  });

  it("shares one request between unforced callers; a forced call starts its own", async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const pending = [first, second];
    const shell = installShellStub({ fetch_manifest: () => pending.shift()!.promise });
    const load = await freshCache();
    const a = load();
    const b = load();
    const forced = load(true);
    await vi.waitFor(() => expect(shell.invoke).toHaveBeenCalledTimes(2));
    first.resolve({ which: "first" });
    second.resolve({ which: "second" });
    await expect(a).resolves.toEqual({ which: "first" });
    await expect(b).resolves.toEqual({ which: "first" });
    await expect(forced).resolves.toEqual({ which: "second" });
  });

  it("a forced call fetches even with a fresh cache", async () => {
    let n = 0;
    installShellStub({ fetch_manifest: () => ({ n: ++n }) });
    const load = await freshCache();
    await load();
    await expect(load(true)).resolves.toEqual({ n: 2 });
  });

  it("a failure passes the error on, keeps the cache and clears the request in flight", async () => {
    let fail = false;
    let n = 0;
    const shell = installShellStub({
      fetch_manifest: () => {
        if (fail) throw "manifest HTTP 502 Bad Gateway";
        return { n: ++n };
      },
    });
    const load = await freshCache();
    await load();
    fail = true;
    await expect(load(true)).rejects.toBe("manifest HTTP 502 Bad Gateway");
    await expect(load()).resolves.toEqual({ n: 1 });
    vi.setSystemTime(1_000_000 + 60_000);
    await expect(load()).rejects.toBe("manifest HTTP 502 Bad Gateway");
    fail = false;
    await expect(load()).resolves.toEqual({ n: 2 });
    expect(shell.invoke).toHaveBeenCalledTimes(4);
  });
});
