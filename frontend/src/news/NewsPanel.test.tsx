import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NEWS_SITE_HOST, NEWS_SITE_ORIGIN } from "../config";
import { untilReal } from "../test/realWait";
import { installShellStub } from "../test/shellStub";
import page from "./fixtures/news-page.html?raw";
// Compiled while the file loads; each test then only re-runs the graph after resetModules.
import "../i18n/LanguageSwitch";
import "../i18n/LocaleProvider";
import "./NewsPanel";

// A module graph with an empty news cache; the provider must come from the same graph.
async function fresh() {
  vi.resetModules();
  const [{ NewsPanel }, { LocaleProvider }, { LanguageSwitch }, { loadNewsCached }] =
    await Promise.all([
      import("./NewsPanel"),
      import("../i18n/LocaleProvider"),
      import("../i18n/LanguageSwitch"),
      import("./newsSource"),
    ]);
  const mount = (feedUrl: string | null) => (
    <LocaleProvider>
      <LanguageSwitch />
      <NewsPanel feedUrl={feedUrl} />
    </LocaleProvider>
  );
  return { mount, loadNewsCached };
}

const feed = (...titles: string[]) =>
  titles.map((title, i) => ({ id: `n${i}`, title, url: `${NEWS_SITE_ORIGIN}/news/n${i}` }));

function stubFetch(...bodies: (unknown | number)[]) {
  const queue = [...bodies];
  const fetchMock = vi.fn(async (..._args: unknown[]) => {
    const next = queue.length > 1 ? queue.shift() : queue[0];
    return typeof next === "number"
      ? new Response("", { status: next })
      : new Response(JSON.stringify(next), { status: 200 });
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

const titles = () => screen.queryAllByRole("heading", { level: 3 }).map((h) => h.textContent);
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

afterEach(() => vi.useRealTimers());

describe("NewsPanel", () => {
  it("in the shell without a feed, scrapes the news page into cards", async () => {
    const shell = installShellStub({ fetch_public_page_html: page, "plugin:shell|open": null });
    const { mount } = await fresh();
    render(mount(null));
    expect(screen.getByText("Загрузка ленты…")).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Новости KESTRAN");

    await screen.findByText("Season Two is live");
    expect(screen.queryByText("Загрузка ленты…")).toBeNull();
    expect(titles()).toEqual(["Season Two is live", "Patch 1.4 notes", "Dev diary #7"]);

    const [first, second] = screen.getAllByRole("article");
    const img = first!.querySelector("img")!;
    expect(img).toHaveAttribute("src", `${NEWS_SITE_ORIGIN}/images/season-two.jpg`);
    expect(img).toHaveAttribute("alt", "");
    expect(img).toHaveAttribute("loading", "lazy");
    const time = first!.querySelector("time")!;
    expect(time).toHaveAttribute("datetime", "2026-11-30");
    expect(time).toHaveTextContent(/^2026-11-30$/);
    expect(first).toHaveTextContent("New sector, new ships & a ranked ladder.");
    expect(second!.querySelector("time")).toBeNull();

    fireEvent.click(within(first!).getByRole("button", { name: "Подробнее" }));
    fireEvent.click(screen.getByRole("button", { name: `Открыть ${NEWS_SITE_HOST}/news` }));
    await vi.waitFor(() =>
      expect(shell.invoke.mock.calls.filter(([name]) => name === "plugin:shell|open")).toEqual([
        ["plugin:shell|open", { path: `${NEWS_SITE_ORIGIN}/news/season-two-launch/` }],
        ["plugin:shell|open", { path: `${NEWS_SITE_ORIGIN}/news` }],
      ]),
    );

    const credit = screen.getByRole("link", { name: "Spotify" });
    expect(credit).toHaveAttribute("target", "_blank");
    expect(credit).toHaveAttribute("rel", "noreferrer");
    expect(credit.getAttribute("href")).toMatch(/^https:\/\/open\.spotify\.com\/search\//);
  });

  it("shows the error only after four attempts, and again in the new language", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const fetchMock = stubFetch(404);
    const { mount } = await fresh();
    render(mount("/api/news"));
    await advance(3_999);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Загрузка ленты…")).toBeInTheDocument();
    await advance(1);
    expect(screen.getByRole("alert")).toHaveTextContent(/^JSON-лента в манифесте пустая/);
    expect(screen.queryByText("Загрузка ленты…")).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(4);

    // The language switch runs a refresh: loading again, then the English text.
    fireEvent.click(screen.getByRole("button", { name: "EN" }));
    expect(screen.getByText("Loading feed…")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    await advance(4_000);
    expect(screen.getByRole("alert")).toHaveTextContent(/^The manifest JSON feed is empty/);
    expect(fetchMock).toHaveBeenCalledTimes(8);
  });

  it("keeps the shown cards through a failed refresh, without an error", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(1_000_000);
    const fetchMock = stubFetch(feed("One", "Two"), 502);
    const { mount } = await fresh();
    const view = render(mount("/api/news"));
    await advance(0);
    expect(titles()).toEqual(["One", "Two"]);

    // Within 60 s a new address is answered from the cache of the old one.
    view.rerender(mount("https://feed.invalid/other"));
    await advance(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(titles()).toEqual(["One", "Two"]);

    vi.setSystemTime(1_000_000 + 61_000);
    view.rerender(mount("/api/news"));
    await advance(4_000);
    expect(fetchMock).toHaveBeenCalledTimes(5);
    expect(titles()).toEqual(["One", "Two"]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText("Загрузка ленты…")).toBeNull();
  });

  it("puts the first list a background load brings in place of its error", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(1_000_000);
    stubFetch(502, 502, 502, 502, feed("Late"), feed("Later"));
    const { mount, loadNewsCached } = await fresh();
    render(mount("/api/news"));
    await advance(4_000);
    expect(screen.getByRole("alert")).toHaveTextContent(/^Прокси новостей/);

    // The root's next warm-up, not a refresh of the panel.
    await act(() => loadNewsCached("/api/news"));
    expect(titles()).toEqual(["Late"]);
    expect(screen.queryByRole("alert")).toBeNull();

    // A list on screen stays until the panel's own next refresh.
    vi.setSystemTime(1_000_000 + 61_000);
    await act(() => loadNewsCached("/api/news"));
    expect(titles()).toEqual(["Late"]);
  });

  it("in the shell, loads the manifest's feed once the scrape it waited on has failed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const shell = installShellStub({
      fetch_public_page_html: () =>
        Promise.reject("error sending request for url (https://news.example.invalid/news)"),
    });
    const fetchMock = stubFetch(feed("From the feed"));
    const { mount } = await fresh();
    const view = render(mount(null));
    await untilReal(() => shell.invoke.mock.calls.length === 1);
    // The manifest arrives while the scrape is still trying.
    view.rerender(mount("https://feed.invalid/news.json"));
    await advance(4_000);
    expect(titles()).toEqual(["From the feed"]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fetchMock).toHaveBeenCalledWith("https://feed.invalid/news.json");
  });

  it("in the shell, shows the cause of a failed native fetch, not the web route's text", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const cause = "error sending request for url (https://news.example.invalid/news)";
    const shell = installShellStub({ fetch_public_page_html: () => Promise.reject(cause) });
    const { mount } = await fresh();
    render(mount(null));
    await untilReal(() => shell.invoke.mock.calls.length === 1);
    await advance(4_000);
    expect(screen.getByRole("alert")).toHaveTextContent(`Лента с сервера недоступна (${cause}).`);
  });

  it("starts from the cached list, whatever its age", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(1_000_000);
    stubFetch(feed("Kept"), 500);
    const { mount } = await fresh();
    const first = render(mount("/api/news"));
    await advance(0);
    first.unmount();

    vi.setSystemTime(1_000_000 + 600_000);
    render(mount("/api/news"));
    expect(titles()).toEqual(["Kept"]);
    expect(screen.queryByText("Загрузка ленты…")).toBeNull();
    await advance(4_000);
    expect(titles()).toEqual(["Kept"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("draws what a feed entry holds, and skips members that are not text", async () => {
    stubFetch([
      { title: "No id", url: "https://x.invalid/a", summary: "", image_url: "" },
      { id: "b", title: { nested: true }, published_at: 2026 },
    ]);
    const { mount } = await fresh();
    render(mount("/api/news"));
    const cards = await screen.findAllByRole("article");
    expect(cards).toHaveLength(2);
    expect(cards[0]!.querySelector("img")).toBeNull();
    expect(cards[0]!.querySelector("p")).toBeNull();
    expect(within(cards[0]!).getByRole("button", { name: "Подробнее" })).toBeInTheDocument();
    expect(cards[1]!.querySelector("time")).toHaveAttribute("datetime", "2026");
    expect(within(cards[1]!).queryByRole("button")).toBeNull();
  });
});
