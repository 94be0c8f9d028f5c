import { NEWS_SITE_ORIGIN } from "../config";
import type { NewsArticle } from "./types";

const NEWS_PREFIX = "/news/";

function absoluteImage(src: string | null | undefined): string | undefined {
  if (!src) return undefined;
  if (src.startsWith("http")) return src;
  return `${NEWS_SITE_ORIGIN}${src.startsWith("/") ? "" : "/"}${src}`;
}

function slugOf(href: string, fallback: number): string {
  let id = href.startsWith(NEWS_PREFIX) ? href.slice(NEWS_PREFIX.length) : href;
  if (id.endsWith("/")) id = id.slice(0, -1);
  return id === "" ? String(fallback) : id;
}

function withOptional(article: NewsArticle, extra: Partial<NewsArticle>): NewsArticle {
  for (const [key, value] of Object.entries(extra)) {
    if (value !== undefined) (article as unknown as Record<string, unknown>)[key] = value;
  }
  return article;
}

// The site's cards are links with the "group" class inside <main>, each with an <h2> headline.
function parseWithQueries(html: string): NewsArticle[] {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const links = doc.querySelectorAll<HTMLAnchorElement>('main a.group[href^="/news/"]');
  const out: NewsArticle[] = [];
  links.forEach((link, position) => {
    const href = link.getAttribute("href") ?? "";
    if (href === "" || href === NEWS_PREFIX) return;
    const title = link.querySelector("h2")?.textContent?.trim() ?? "";
    if (title === "") return;
    const summary = link.querySelector("p.mt-4")?.textContent?.trim();
    const published = link.querySelector("time[datetime]")?.getAttribute("datetime") ?? undefined;
    const image = link.querySelector("img[src]")?.getAttribute("src");
    out.push(
      withOptional(
        {
          id: slugOf(href, position),
          title,
          url: href.startsWith("http") ? href : `${NEWS_SITE_ORIGIN}${href}`,
        },
        { summary, published_at: published, image_url: absoluteImage(image) },
      ),
    );
  });
  return out;
}

const MAIN_RE = /<main[\s\S]*?<\/main>/i;
const LINK_RE =
  /<a\s[^>]*class="[^"]*\bgroup\b[^"]*"[^>]*href="(\/news\/[^"#?]+)"[^>]*>([\s\S]*?)<\/a>/gi;
const H2_RE = /<h2[^>]*>([\s\S]*?)<\/h2>/i;
const SUMMARY_RE = /<p[^>]*class="[^"]*\bmt-4\b[^"]*"[^>]*>([\s\S]*?)<\/p>/i;
const TIME_RE = /<time[^>]*datetime="([^"]+)"/i;
const IMG_RE = /<img[^>]*src="([^"]+)"/i;
const TAG_RE = /<[^>]+>/g;

const stripTags = (markup: string) => markup.replace(TAG_RE, "").trim();

// For a page the document parser finds nothing in; character references stay as written here.
function parseWithPatterns(html: string): NewsArticle[] {
  const region = MAIN_RE.exec(html)?.[0] ?? html;
  const out: NewsArticle[] = [];
  for (const match of region.matchAll(LINK_RE)) {
    const href = match[1] ?? "";
    const inner = match[2] ?? "";
    const heading = H2_RE.exec(inner)?.[1]?.trim() ?? "";
    if (heading === "") continue;
    const summary = SUMMARY_RE.exec(inner)?.[1];
    out.push(
      withOptional(
        {
          id: slugOf(href, out.length),
          title: stripTags(heading),
          url: `${NEWS_SITE_ORIGIN}${href}`,
        },
        {
          summary: summary === undefined ? undefined : stripTags(summary.trim()),
          published_at: TIME_RE.exec(inner)?.[1]?.trim(),
          image_url: absoluteImage(IMG_RE.exec(inner)?.[1]?.trim()),
        },
      ),
    );
  }
  return out;
}

/** The article cards of the maker's news page, in page order. */
export function parseNewsHtml(html: string): NewsArticle[] {
  if (typeof DOMParser !== "undefined") {
    const found = parseWithQueries(html);
    if (found.length > 0) return found;
  }
  return parseWithPatterns(html);
}
