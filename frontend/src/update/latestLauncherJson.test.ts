import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetchLatestLauncherJson } from "./latestLauncherJson";

const KEY = "kestran.cdnLatestJson";
const NOW = 1_800_000_000_000;
const FEED_URL = "https://feed.test/launcher/latest.json";

function serve(body: unknown, status = 200) {
  const fetchMock = vi.fn(
    async (_url: string, _init?: RequestInit) =>
      new Response(typeof body === "string" ? body : JSON.stringify(body), { status }),
  );
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  sessionStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  sessionStorage.clear();
});

describe("fetchLatestLauncherJson", () => {
  it("reads the feed without caches and keeps it for the session", async () => {
    const fetchMock = serve({ version: "0.2.0", notes: "n" });
    await expect(fetchLatestLauncherJson(false, FEED_URL)).resolves.toEqual({
      version: "0.2.0",
      notes: "n",
    });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(`${FEED_URL}?t=${NOW}`);
    expect(init).toMatchObject({ cache: "no-store", headers: { Accept: "application/json" } });
    expect(JSON.parse(sessionStorage.getItem(KEY)!)).toEqual({
      at: NOW,
      data: { version: "0.2.0", notes: "n" },
    });
  });

  it.each([
    ["59 s old: answered from the cache", 59_000, 0],
    ["60 s old: read again", 60_000, 1],
  ])("%s", async (_name, age, requests) => {
    sessionStorage.setItem(KEY, JSON.stringify({ at: NOW - age, data: { version: "0.1.9" } }));
    const fetchMock = serve({ version: "0.2.0" });
    const feed = await fetchLatestLauncherJson(false, FEED_URL);
    expect(fetchMock).toHaveBeenCalledTimes(requests);
    expect(feed.version).toBe(requests === 0 ? "0.1.9" : "0.2.0");
  });

  it.each([
    ["not JSON", "{oops"],
    ["data not an object", JSON.stringify({ at: NOW, data: "0.1.9" })],
    ["blank version", JSON.stringify({ at: NOW, data: { version: "  " } })],
    ["at not a number", JSON.stringify({ at: String(NOW), data: { version: "0.1.9" } })],
  ])("ignores a cache entry that does not count (%s)", async (_name, entry) => {
    sessionStorage.setItem(KEY, entry);
    const fetchMock = serve({ version: "0.2.0" });
    await expect(fetchLatestLauncherJson(false, FEED_URL)).resolves.toEqual({ version: "0.2.0" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("goes to the network when forced, even with a fresh cache", async () => {
    sessionStorage.setItem(KEY, JSON.stringify({ at: NOW, data: { version: "0.1.9" } }));
    const fetchMock = serve({ version: "0.2.0" });
    await expect(fetchLatestLauncherJson(true, FEED_URL)).resolves.toEqual({ version: "0.2.0" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a status outside 200-299", () => serve("gone", 404), "latest.json HTTP 404"],
    ["a blank version", () => serve({ version: " " }), "latest.json missing version"],
    ["a document that is not a feed", () => serve([1, 2]), "latest.json missing version"],
  ])("fails on %s and caches nothing", async (_name, arrange, message) => {
    arrange();
    await expect(fetchLatestLauncherJson(false, FEED_URL)).rejects.toThrow(message);
    expect(sessionStorage.getItem(KEY)).toBeNull();
  });

  it("answers the feed when session storage refuses the write", async () => {
    serve({ version: "0.2.0" });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(fetchLatestLauncherJson(false, FEED_URL)).resolves.toEqual({ version: "0.2.0" });
  });
});
