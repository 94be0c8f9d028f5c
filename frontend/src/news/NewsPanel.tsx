import { useEffect, useState } from "react";
import { errorText } from "../app/errorText";
import { useLocale } from "../i18n/localeContext";
import { openExternal } from "../native/plugins";
import { classifyNewsError } from "./classifyNewsError";
import { NEWS_CREDIT_ARTIST, NEWS_CREDIT_URL } from "./credit";
import { cachedNewsList, loadNewsCached, NEWS_PAGE_URL, onNewsStored } from "./newsSource";
import type { NewsArticle } from "./types";

function open(url: string) {
  openExternal(url).catch((err: unknown) => console.error("[NewsPanel]", err));
}

// Feed entries are not checked member by member; show only what can be shown as text.
function shown(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return undefined;
}

function NewsCard({ article }: { article: NewsArticle }) {
  const { s } = useLocale();
  const image = shown(article.image_url);
  const published = shown(article.published_at);
  const summary = shown(article.summary);
  const url = shown(article.url);
  return (
    <article className="overflow-hidden rounded-lg border border-kestran-border/60 bg-kestran-panel/60">
      {image && (
        <img
          src={image}
          alt=""
          loading="lazy"
          className="aspect-video w-full border-b border-kestran-border/40 object-cover"
        />
      )}
      <div className="p-4">
        {published && (
          <time
            dateTime={published}
            className="block text-[10px] uppercase tracking-widest text-kestran-muted"
          >
            {published}
          </time>
        )}
        <h3 className="mt-1 text-sm font-medium text-kestran-text">{shown(article.title)}</h3>
        {summary && <p className="mt-2 line-clamp-3 text-xs text-kestran-muted">{summary}</p>}
        {url && (
          <button
            type="button"
            onClick={() => open(url)}
            className="mt-3 text-xs text-kestran-neon hover:underline"
          >
            {s.newsReadMore}
          </button>
        )}
      </div>
    </article>
  );
}

function cardKey(article: NewsArticle, position: number): string | number {
  const id: unknown = article.id;
  return typeof id === "string" || typeof id === "number" ? id : position;
}

/** The HOME tab. Stays mounted while hidden, so its list survives tab changes. */
export function NewsPanel({
  feedUrl,
  hidden = false,
}: {
  feedUrl: string | null;
  hidden?: boolean;
}) {
  const { s } = useLocale();
  const [articles, setArticles] = useState<NewsArticle[]>(() => cachedNewsList() ?? []);
  const [loading, setLoading] = useState(() => (cachedNewsList() ?? []).length === 0);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const cached = cachedNewsList();
    // The cache lives outside React; each refresh starts from what it holds now.
    if (cached && cached.length > 0) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setArticles(cached);
      setLoading(false);
      setError(null);
    } else {
      setLoading(true);
    }
    loadNewsCached(feedUrl).then(
      (list) => {
        if (!live) return;
        setArticles(list);
        setError(null);
        setLoading(false);
      },
      (err: unknown) => {
        if (!live) return;
        // Once a list has been shown, a failed refresh leaves it there without a word.
        const kept = cachedNewsList();
        setError(kept && kept.length > 0 ? null : classifyNewsError(errorText(err), s));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [feedUrl, s]);

  // An empty panel takes the first list any load brings, the root's background loads included,
  // so an early failure does not stand while the news are there. A list already shown is only
  // replaced by the next refresh.
  useEffect(
    () =>
      onNewsStored((list) => {
        setArticles((shown) => (shown.length > 0 ? shown : list));
        setError(null);
        setLoading(false);
      }),
    [],
  );

  const empty = articles.length === 0;
  return (
    // Hidden on its own box: WebKitGTK leaves the old pixels on screen when the element it
    // hides has display: contents.
    <div
      className={`${hidden ? "hidden" : "flex"} max-h-full min-h-0 w-full max-w-[42rem] flex-col gap-4 overflow-y-auto text-left`}
    >
      <h2 className="text-lg font-semibold tracking-widest text-kestran-gold">{s.newsTitle}</h2>
      <p className="text-sm text-kestran-muted">{s.newsLead}</p>
      <div>
        <button
          type="button"
          onClick={() => open(NEWS_PAGE_URL)}
          className="rounded border border-kestran-border px-3 py-1.5 text-xs text-kestran-neon hover:border-kestran-neon/50"
        >
          {s.newsOpenSite}
        </button>
      </div>
      {loading && empty && <p className="text-sm text-kestran-muted">{s.newsLoading}</p>}
      {error !== null && !loading && empty && (
        <p role="alert" className="text-sm text-[#fcd34d]">
          {error}
        </p>
      )}
      <div className="flex flex-col gap-3">
        {articles.map((article, position) => (
          <NewsCard key={cardKey(article, position)} article={article} />
        ))}
      </div>
      <p className="text-center text-xs text-kestran-muted">
        {NEWS_CREDIT_ARTIST} —{" "}
        <a
          href={NEWS_CREDIT_URL}
          target="_blank"
          rel="noreferrer"
          className="text-kestran-magenta hover:underline"
        >
          Spotify
        </a>
      </p>
    </div>
  );
}
