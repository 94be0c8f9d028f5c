import type { Texts } from "../i18n/texts";
import { isDesktopShell } from "../native/bridge";

const NETWORK = [
  "failed to fetch",
  "networkerror",
  "network request failed",
  "error sending request",
  "dns error",
  "timed out",
];

/** The error line for a failed load, in the language of the given table. */
export function classifyNewsError(message: string, s: Texts): string {
  const m = message.toLowerCase();
  // That text sends the player to the web deployment's route, which the shell never asks; there
  // a failed fetch goes on through the other rules and ends in the general text with its cause.
  if (!isDesktopShell() && NETWORK.some((part) => m.includes(part))) return s.newsFeedErrNetwork;
  if (m.includes("no_articles") || m.includes("no articles")) return s.newsFeedErrParse;
  if (
    m.includes("feed_url_missing") ||
    m.includes("news_feed_url") ||
    m.startsWith("http 404") ||
    m.includes("not found")
  ) {
    return s.newsFeedErrApiMissing;
  }
  if (m.startsWith("http 502") || m.startsWith("http 500") || m.includes("upstream")) {
    return s.newsFeedErrUpstream;
  }
  return s.newsFeedErr(message);
}
