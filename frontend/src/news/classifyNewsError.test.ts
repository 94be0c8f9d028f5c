import { describe, expect, it } from "vitest";
import { TEXTS } from "../i18n/texts";
import { installShellStub } from "../test/shellStub";
import { classifyNewsError } from "./classifyNewsError";

const { ru, en } = TEXTS;

describe("classifyNewsError", () => {
  it.each([
    ["Failed to fetch", "newsFeedErrNetwork"],
    ["NetworkError when attempting to fetch resource.", "newsFeedErrNetwork"],
    ["Network request failed", "newsFeedErrNetwork"],
    ["error sending request for url (https://news.example.invalid/news)", "newsFeedErrNetwork"],
    ["dns error: failed to lookup address", "newsFeedErrNetwork"],
    ["operation timed out", "newsFeedErrNetwork"],
    ["no_articles_parsed", "newsFeedErrParse"],
    ["no_articles_in_html", "newsFeedErrParse"],
    ["No articles found", "newsFeedErrParse"],
    ["feed_url_missing", "newsFeedErrApiMissing"],
    ["manifest has no news_feed_url", "newsFeedErrApiMissing"],
    ["HTTP 404", "newsFeedErrApiMissing"],
    ["Route Not Found", "newsFeedErrApiMissing"],
    ["HTTP 500", "newsFeedErrUpstream"],
    ["HTTP 502", "newsFeedErrUpstream"],
    ["upstream_timeout", "newsFeedErrUpstream"],
    // First rule wins: a timed-out upstream is a network failure.
    ["upstream timed out", "newsFeedErrNetwork"],
    // The reason phrase of a native 404 reads as "not found" too.
    ["news page HTTP 404 Not Found", "newsFeedErrApiMissing"],
  ] as const)("%j gives %s", (message, key) => {
    expect(classifyNewsError(message, ru)).toBe(ru[key]);
    expect(classifyNewsError(message, en)).toBe(en[key]);
  });

  it.each([
    "HTTP 503",
    "news page HTTP 503 Service Unavailable",
    "Unexpected token '<', \"<html>\" is not valid JSON",
  ])("shows %j itself, not lower-cased, in the general text", (message) => {
    expect(classifyNewsError(message, ru)).toBe(`Лента с сервера недоступна (${message}).`);
    expect(classifyNewsError(message, en)).toBe(`Server feed unavailable (${message}).`);
  });

  // The network text names the web deployment's route; the shell's own failures name their cause.
  it.each([
    ["error sending request for url (https://news.example.invalid/news)", "newsFeedErr"],
    ["dns error: failed to lookup address", "newsFeedErr"],
    ["Failed to fetch", "newsFeedErr"],
    ["upstream timed out", "newsFeedErrUpstream"],
    ["news page HTTP 404 Not Found", "newsFeedErrApiMissing"],
    ["no_articles_in_html", "newsFeedErrParse"],
  ] as const)("inside the shell, %j gives %s", (message, key) => {
    installShellStub();
    for (const s of [ru, en]) {
      const want = key === "newsFeedErr" ? s.newsFeedErr(message) : s[key];
      expect(classifyNewsError(message, s)).toBe(want);
    }
  });
});
