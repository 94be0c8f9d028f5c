import { NEWS_SITE_ORIGIN } from "../config";
import { isDesktopShell } from "../native/bridge";
import { fetchPublicPageHtml } from "../native/commands";
import type { LauncherManifest } from "../native/types";
import { parseNewsHtml } from "./parseNewsHtml";
import type { NewsArticle } from "./types";

export const NEWS_PAGE_URL = `${NEWS_SITE_ORIGIN}/news`;
/** The web deployment's same-origin proxy of the news page. */
export const WEB_NEWS_ROUTE = "/api/news";

const MAX_ARTICLES = 10;
const CACHE_MS = 60_000;
const ATTEMPTS = 4;
const RETRY_STEP_MS = 400;

/** The feed address for this manifest, or null when the news page is to be scraped. */
export function newsFeedUrlFor(manifest: LauncherManifest | null | undefined): string | null {
  if (!isDesktopShell()) return WEB_NEWS_ROUTE;
  const url = manifest?.news_feed_url;
  if (typeof url !== "string") return null;
  const trimmed = url.trim();
  return trimmed === "" ? null : trimmed;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

// Feed entries pass through as they are; only the list itself has to hold objects, or the cards
// would have nothing to read.
function feedList(body: unknown): NewsArticle[] {
  const list = Array.isArray(body) ? body : isObject(body) ? body.items : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter(isObject) as unknown as NewsArticle[];
}

export async function fetchNewsFeed(url: string): Promise<NewsArticle[]> {
  const res = await fetch(url);
  if (!res.ok) {
    let message = `HTTP ${res.status}`;
    try {
      const body: unknown = JSON.parse(await res.text());
      if (isObject(body) && body.error) message = String(body.error);
    } catch {
      // no readable JSON body: the status says it all
    }
    throw new Error(message);
  }
  const list = feedList(JSON.parse(await res.text()));
  if (list.length === 0) throw new Error("no_articles_parsed");
  return list;
}

export async function scrapeNewsPage(): Promise<NewsArticle[]> {
  const html = await fetchPublicPageHtml(NEWS_PAGE_URL);
  const list = parseNewsHtml(html);
  if (list.length === 0) throw new Error("no_articles_in_html");
  return list;
}

async function loadOnce(source: string | null): Promise<NewsArticle[]> {
  const list = source ? await fetchNewsFeed(source) : await scrapeNewsPage();
  return list.slice(0, MAX_ARTICLES);
}

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export async function fetchNewsWithRetry(source: string | null): Promise<NewsArticle[]> {
  let last: unknown;
  for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
    try {
      return await loadOnce(source);
    } catch (err) {
      last = err;
      await wait(RETRY_STEP_MS * attempt);
    }
  }
  // Native commands reject with their bare error text.
  throw last instanceof Error ? last : new Error(String(last));
}

// One cache for the whole page, whatever the source.
let cached: { list: NewsArticle[]; at: number } | undefined;
let inFlight: { source: string | null; load: Promise<NewsArticle[]> } | undefined;
const storedListeners = new Set<(list: NewsArticle[]) => void>();

/** The last loaded list, whatever its age. */
export function cachedNewsList(): NewsArticle[] | undefined {
  return cached?.list;
}

/** Hears every list a load stores, whoever started the load; gives the function that stops it. */
export function onNewsStored(listener: (list: NewsArticle[]) => void): () => void {
  storedListeners.add(listener);
  return () => void storedListeners.delete(listener);
}

export function loadNewsCached(source: string | null): Promise<NewsArticle[]> {
  if (cached && Date.now() - cached.at < CACHE_MS) return Promise.resolve(cached.list);
  if (inFlight) {
    const { source: started, load } = inFlight;
    if (started === source) return load;
    // Another source's list answers for this one too, but its failure says nothing of this
    // source: a manifest's feed would otherwise wait a whole poll behind a failed scrape.
    return load.catch(() => loadNewsCached(source));
  }
  const load = fetchNewsWithRetry(source).then(
    (list) => {
      cached = { list, at: Date.now() };
      inFlight = undefined;
      for (const listener of [...storedListeners]) listener(list);
      return list;
    },
    (err: unknown) => {
      inFlight = undefined;
      throw err;
    },
  );
  inFlight = { source, load };
  return load;
}
