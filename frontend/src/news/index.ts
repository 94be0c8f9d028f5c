export { classifyNewsError } from "./classifyNewsError";
export { NewsPanel } from "./NewsPanel";
export {
  cachedNewsList,
  fetchNewsFeed,
  fetchNewsWithRetry,
  loadNewsCached,
  NEWS_PAGE_URL,
  newsFeedUrlFor,
  onNewsStored,
  scrapeNewsPage,
} from "./newsSource";
export { parseNewsHtml } from "./parseNewsHtml";
export type { NewsArticle } from "./types";
export { useNewsPreload } from "./useNewsPreload";
