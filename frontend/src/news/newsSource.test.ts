import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NEWS_SITE_ORIGIN } from "../config";
import { untilReal } from "../test/realWait";
import { installShellStub } from "../test/shellStub";
import page from "./fixtures/news-page.html?raw";
import { deferred } from "../test/deferred";

// The cache is module state: each test gets a fresh copy of the module.
async function fresh() {
  vi.resetModules();
  return await import("./newsSource");
}

const articles = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `a${i}`, title: `A${i}`, url: `https://x/${i}` }));

function reply(status: number, body: unknown) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Response(text, { status });
}

function stubFetch(...replies: (() => Response | Promise<Response>)[]) {
  const queue = [...replies];
  const fetchMock = vi.fn(async (..._args: unknown[]) => {
    const next = queue.length > 1 ? queue.shift()! : queue[0]!;
    return next();
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

describe("newsFeedUrlFor", () => {
  it("is the deployment's route in web mode, whatever the manifest says", async () => {
    const { newsFeedUrlFor } = await fresh();
    expect(newsFeedUrlFor(null)).toBe("/api/news");
    expect(newsFeedUrlFor({ news_feed_url: "https://feed.invalid" } as never)).toBe("/api/news");
  });

  it.each([
    [null, null],
    [{}, null],
    [{ news_feed_url: null }, null],
    [{ news_feed_url: "   " }, null],
    [{ news_feed_url: 42 }, null],
    [{ news_feed_url: "  https://feed.invalid/news.json \n" }, "https://feed.invalid/news.json"],
  ])("in the shell, manifest %j gives %j", async (manifest, want) => {
    installShellStub();
    const { newsFeedUrlFor } = await fresh();
    expect(newsFeedUrlFor(manifest as never)).toBe(want);
  });
});

describe("fetchNewsFeed", () => {
  it.each([
    ["a bare array", 200, articles(2), articles(2)],
    ["an items array", 200, { items: articles(3) }, articles(3)],
    ["entries that are not objects are dropped", 200, [1, null, "x", ...articles(1)], articles(1)],
    ["25 articles come back whole (the load keeps 10)", 200, articles(25), articles(25)],
  ])("reads %s", async (_, status, body, want) => {
    const fetchMock = stubFetch(() => reply(status, body));
    const { fetchNewsFeed } = await fresh();
    await expect(fetchNewsFeed("https://feed.invalid/n")).resolves.toEqual(want);
    // A plain GET: no init object, so no extra headers.
    expect(fetchMock).toHaveBeenCalledWith("https://feed.invalid/n");
    expect(fetchMock.mock.calls[0]).toHaveLength(1);
  });

  it.each([
    ["no items member", 200, { articles: articles(2) }, "no_articles_parsed"],
    ["items that is not an array", 200, { items: { a: 1 } }, "no_articles_parsed"],
    ["an empty list", 200, [], "no_articles_parsed"],
    ["a JSON null", 200, "null", "no_articles_parsed"],
    ["a JSON text", 200, '"hello"', "no_articles_parsed"],
    ["404 without a body", 404, "", "HTTP 404"],
    ["500 with an error member", 500, { error: "upstream_timeout" }, "upstream_timeout"],
    ["503 with an empty error member", 503, { error: "" }, "HTTP 503"],
    ["502 with an HTML body", 502, "<h1>Bad gateway</h1>", "HTTP 502"],
  ])("fails on %s", async (_, status, body, message) => {
    stubFetch(() => reply(status, body));
    const { fetchNewsFeed } = await fresh();
    await expect(fetchNewsFeed("/api/news")).rejects.toThrow(new Error(message));
  });

  it("fails with the parser's message on a 200 body that is not JSON", async () => {
    stubFetch(() => reply(200, "<html>"));
    const { fetchNewsFeed } = await fresh();
    const err = await fetchNewsFeed("/api/news").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(SyntaxError);
    expect((err as Error).message).not.toBe("");
  });
});

describe("scrapeNewsPage", () => {
  it("fetches the news page natively and parses it", async () => {
    const shell = installShellStub({ fetch_public_page_html: page });
    const { scrapeNewsPage } = await fresh();
    const list = await scrapeNewsPage();
    expect(list.map((a) => a.id)).toEqual(["season-two-launch", "patch-1-4", "dev-diary-7"]);
    expect(shell.invoke).toHaveBeenCalledWith("fetch_public_page_html", {
      url: `${NEWS_SITE_ORIGIN}/news`,
    });
  });

  it("fails with no_articles_in_html for a page without cards", async () => {
    installShellStub({ fetch_public_page_html: "<main>maintenance</main>" });
    const { scrapeNewsPage } = await fresh();
    await expect(scrapeNewsPage()).rejects.toThrow("no_articles_in_html");
  });
});

describe("fetchNewsWithRetry", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("gives up after four attempts and waits of 400, 800, 1200 and 1600 ms", async () => {
    const shell = installShellStub({
      fetch_public_page_html: () => Promise.reject("news page HTTP 503 Service Unavailable"),
    });
    const { fetchNewsWithRetry } = await fresh();
    let outcome: unknown;
    fetchNewsWithRetry(null).catch((e: unknown) => (outcome = e));

    const calls = () => shell.invoke.mock.calls.length;
    // The first call waits for the shell binding to load, on the real clock.
    await untilReal(() => calls() === 1);
    await vi.advanceTimersByTimeAsync(399);
    expect(calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toBe(2);
    await vi.advanceTimersByTimeAsync(800);
    expect(calls()).toBe(3);
    await vi.advanceTimersByTimeAsync(1200);
    expect(calls()).toBe(4);
    // The wait follows the fourth failure too.
    await vi.advanceTimersByTimeAsync(1599);
    expect(outcome).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    // The native text becomes an error object.
    expect(outcome).toEqual(new Error("news page HTTP 503 Service Unavailable"));
    expect(calls()).toBe(4);
  });

  it("returns the first list that loads, cut to 10", async () => {
    const fetchMock = stubFetch(
      () => reply(500, ""),
      () => Promise.reject(new TypeError("Failed to fetch")),
      () => reply(200, { items: articles(25) }),
    );
    const { fetchNewsWithRetry } = await fresh();
    const load = fetchNewsWithRetry("/api/news");
    await vi.advanceTimersByTimeAsync(400 + 800);
    await expect(load).resolves.toEqual(articles(10));
    expect(fetchMock).toHaveBeenCalledTimes(3);
  });
});

describe("loadNewsCached", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it("answers from the cache for 60 s, then loads again", async () => {
    const fetchMock = stubFetch(
      () => reply(200, articles(1)),
      () => reply(200, articles(2)),
    );
    const { loadNewsCached } = await fresh();
    await expect(loadNewsCached("/api/news")).resolves.toEqual(articles(1));
    vi.setSystemTime(1_000_000 + 59_999);
    await expect(loadNewsCached("/api/news")).resolves.toEqual(articles(1));
    vi.setSystemTime(1_000_000 + 60_000);
    await expect(loadNewsCached("/api/news")).resolves.toEqual(articles(2));
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("shares the load in flight with every caller, whatever source they ask for", async () => {
    const pending = deferred<Response>();
    const fetchMock = stubFetch(() => pending.promise);
    const shell = installShellStub({ fetch_public_page_html: page });
    const { loadNewsCached } = await fresh();
    const a = loadNewsCached("https://feed.invalid/a");
    const b = loadNewsCached(null);
    const c = loadNewsCached("https://feed.invalid/c");
    pending.resolve(reply(200, articles(2)));
    for (const p of [a, b, c]) await expect(p).resolves.toEqual(articles(2));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(shell.invoke).not.toHaveBeenCalled();
    // Still fresh: a new source does not bypass the cache.
    await expect(loadNewsCached(null)).resolves.toEqual(articles(2));
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it("keeps the last list through a failed load and lets the next call start afresh", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout"] });
    vi.setSystemTime(1_000_000);
    const fetchMock = stubFetch(
      () => reply(200, articles(3)),
      () => reply(502, ""),
      () => reply(502, ""),
      () => reply(502, ""),
      () => reply(502, ""),
      () => reply(200, articles(1)),
    );
    const { cachedNewsList, loadNewsCached } = await fresh();
    expect(cachedNewsList()).toBeUndefined();
    await loadNewsCached("/api/news");
    vi.setSystemTime(1_000_000 + 61_000);
    const failing = loadNewsCached("/api/news");
    failing.catch(() => {});
    await vi.advanceTimersByTimeAsync(4_000);
    await expect(failing).rejects.toThrow("HTTP 502");
    // Stale, but still what the panel starts from.
    expect(cachedNewsList()).toEqual(articles(3));
    await expect(loadNewsCached("/api/news")).resolves.toEqual(articles(1));
    expect(fetchMock).toHaveBeenCalledTimes(6);
  });

  it("gives a caller that joined another source's failed load a load of its own source", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout"] });
    const shell = installShellStub({
      fetch_public_page_html: () => Promise.reject("error sending request for url (x)"),
    });
    const fetchMock = stubFetch(() => reply(200, articles(2)));
    const { loadNewsCached, onNewsStored } = await fresh();
    const heard: unknown[] = [];
    onNewsStored((list) => heard.push(list));
    const scrape = loadNewsCached(null);
    const again = loadNewsCached(null);
    const feedA = loadNewsCached("https://feed.invalid/a");
    const feedB = loadNewsCached("https://feed.invalid/a");
    for (const p of [scrape, again]) p.catch(() => {});
    await untilReal(() => shell.invoke.mock.calls.length === 1);
    await vi.advanceTimersByTimeAsync(4_000);
    await expect(scrape).rejects.toThrow("error sending request for url (x)");
    await expect(again).rejects.toThrow("error sending request for url (x)");
    // Both feed callers share one load of the feed once the scrape has failed.
    for (const p of [feedA, feedB]) await expect(p).resolves.toEqual(articles(2));
    expect(shell.invoke).toHaveBeenCalledTimes(4);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(heard).toEqual([articles(2)]);
  });

  it("tells the stored list to every listener until it stops listening", async () => {
    stubFetch(
      () => reply(200, articles(1)),
      () => reply(200, articles(2)),
    );
    const { loadNewsCached, onNewsStored } = await fresh();
    const heard: unknown[] = [];
    const stop = onNewsStored((list) => heard.push(list));
    await loadNewsCached("/api/news");
    stop();
    vi.setSystemTime(1_000_000 + 60_000);
    await loadNewsCached("/api/news");
    expect(heard).toEqual([articles(1)]);
  });
});
