import { describe, expect, it, vi } from "vitest";
import { NEWS_SITE_ORIGIN } from "../config";
import page from "./fixtures/news-page.html?raw";
import { parseNewsHtml } from "./parseNewsHtml";

const O = NEWS_SITE_ORIGIN;

// What both paths read from the fixture page; they differ only in character references.
const expected = (summary: string) => [
  {
    id: "season-two-launch",
    title: "Season Two is live",
    url: `${O}/news/season-two-launch/`,
    summary,
    published_at: "2026-11-30",
    image_url: `${O}/images/season-two.jpg`,
  },
  {
    id: "patch-1-4",
    title: "Patch 1.4 notes",
    url: `${O}/news/patch-1-4`,
    image_url: "https://cdn.example.invalid/patch.png",
  },
  {
    id: "dev-diary-7",
    title: "Dev diary #7",
    url: `${O}/news/dev-diary-7`,
    summary: "Inside the new flight model.",
    published_at: "2026-10-02T09:00:00Z",
    image_url: `${O}/img/diary-7.webp`,
  },
];

const card = (attrs: string, inner: string) => `<a ${attrs}>${inner}</a>`;

describe("parseNewsHtml", () => {
  it("reads the cards inside <main>: four links, one without a headline, give three", () => {
    expect(parseNewsHtml(page)).toEqual(expected("New sector, new ships & a ranked ladder."));
  });

  it("falls back to the text patterns without a document parser, keeping &amp; as written", () => {
    vi.stubGlobal("DOMParser", undefined);
    expect(parseNewsHtml(page)).toEqual(expected("New sector, new ships &amp; a ranked ladder."));
  });

  it("reads a page without <main> through the patterns only, over the whole text", () => {
    const html = [
      card('class="group" href="/news/first"', "<h2>First</h2>"),
      card('class="card group x" href="/news/second/"', '<h2><span class="a">Second</span></h2>'),
      // Href before class, a query string: the patterns cannot see these.
      card('href="/news/third" class="group"', "<h2>Third</h2>"),
      card('class="group" href="/news/fourth?ref=home"', "<h2>Fourth</h2>"),
    ].join("\n");
    expect(parseNewsHtml(html).map((a) => [a.id, a.title, a.url])).toEqual([
      ["first", "First", `${O}/news/first`],
      ["second", "Second", `${O}/news/second/`],
    ]);
  });

  it.each([
    // [case, links inside <main>, expected ids]
    [
      "the bare news index is no card",
      ['class="group" href="/news/"', 'class="group" href="/news/a"'],
      ["a"],
    ],
    // Position counts every match, skipped ones included.
    [
      "an empty slug falls back to the position",
      ['class="group" href="/news/"', 'class="group" href="/news//"'],
      ["1"],
    ],
    [
      "links elsewhere on the site are no cards",
      ['class="group" href="/about"', 'class="group" href="https://x.invalid/news/a"'],
      [],
    ],
  ])("query path: %s", (_, links, ids) => {
    const html = `<main>${links.map((l) => card(l, "<h2>T</h2>")).join("")}</main>`;
    expect(parseNewsHtml(html).map((a) => a.id)).toEqual(ids);
  });

  it("pattern path: an empty slug falls back to the number of cards taken so far", () => {
    vi.stubGlobal("DOMParser", undefined);
    const html = [
      card('class="group" href="/news/a"', "<h2></h2>"),
      card('class="group" href="/news/b"', "<h2>B</h2>"),
      card('class="group" href="/news//"', "<h2>C</h2>"),
    ].join("");
    expect(parseNewsHtml(html).map((a) => a.id)).toEqual(["b", "1"]);
  });

  it.each([
    ["images/a.png", `${O}/images/a.png`],
    ["/images/a.png", `${O}/images/a.png`],
    ["https://cdn.invalid/a.png", "https://cdn.invalid/a.png"],
    ["http://cdn.invalid/a.png", "http://cdn.invalid/a.png"],
    ["", undefined],
  ])("image source %j becomes %j", (src, want) => {
    const html = `<main>${card('class="group" href="/news/x"', `<img src="${src}"><h2>X</h2>`)}</main>`;
    expect(parseNewsHtml(html)[0]?.image_url).toBe(want);
  });

  it("gives nothing for a page without cards", () => {
    expect(parseNewsHtml("<html><body><main><p>Soon.</p></main></body></html>")).toEqual([]);
    expect(parseNewsHtml("")).toEqual([]);
  });
});
