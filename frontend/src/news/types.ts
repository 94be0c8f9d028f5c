/** One news card, with the keys the feed writes. */
export interface NewsArticle {
  id: string;
  title: string;
  summary?: string;
  url: string;
  /** Shown exactly as the source gives it. */
  published_at?: string;
  image_url?: string;
}
