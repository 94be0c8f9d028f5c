import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import { Root } from "./Root";
import { deferred } from "../test/deferred";

const manifest = (active: boolean) => ({
  launcher: { version: "0.1.4", min_required_version: "0.1.0", download_url: "u" },
  game: null,
  maintenance: { active, message: "" },
});

// Each test needs a module graph with an empty manifest cache.
async function renderRoot() {
  vi.resetModules();
  const { Root: FreshRoot } = (await import("./Root")) as { Root: typeof Root };
  return render(<FreshRoot />);
}

const dot = () => document.querySelector("[data-status]")!;
const navButtons = () => within(screen.getByRole("navigation")).getAllByRole("button");

afterEach(() => vi.useRealTimers());

describe("App frame in web mode", () => {
  it("shows the web title bar, the five tabs and the dot", async () => {
    await renderRoot();
    const header = screen.getByRole("banner");
    expect(header).toHaveTextContent("KESTRAN");
    expect(header).toHaveTextContent("Ostrandel");
    expect(header).toHaveTextContent("Web");
    expect(screen.queryByRole("button", { name: "Minimize" })).toBeNull();
    expect(header.querySelector("[data-kestran-drag-region]")).toBeNull();
    expect(navButtons().map((b) => b.textContent)).toEqual([
      "HOME",
      "GAME",
      "NOVIRA AI",
      "PROFILE",
      "SETTINGS",
      "RU",
      "EN",
    ]);
    expect(screen.getByText("Серверы")).toBeInTheDocument();
    // The manifest fails (no network here) and so does health: offline once both settle.
    await waitFor(() => expect(dot()).toHaveAttribute("data-status", "offline"));
  });

  it("switches tabs; only GAME carries the game pane", async () => {
    await renderRoot();
    expect(screen.getByRole("button", { name: "GAME" })).toHaveAttribute("aria-current", "page");
    expect(document.getElementById("kestran-game-tab-pane")).not.toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "NOVIRA AI" }));
    expect(screen.getByRole("heading", { name: "NOVIRA AI" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Открыть чат Novira AI" })).toBeInTheDocument();
    expect(document.getElementById("kestran-game-tab-pane")).toBeNull();
    expect(screen.getByRole("button", { name: "GAME" })).not.toHaveAttribute("aria-current");

    fireEvent.click(screen.getByRole("button", { name: "EN" }));
    expect(screen.getByText("Open Novira AI chat")).toBeInTheDocument();
    expect(screen.getByText("Servers")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "GAME" }));
    expect(screen.queryByRole("heading", { name: "NOVIRA AI" })).toBeNull();
    expect(document.getElementById("kestran-game-tab-pane")).not.toBeNull();
  });

  it("opens the companion chat in a new browsing context", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    await renderRoot();
    fireEvent.click(screen.getByRole("button", { name: "NOVIRA AI" }));
    fireEvent.click(screen.getByRole("button", { name: "Открыть чат Novira AI" }));
    await waitFor(() =>
      expect(open).toHaveBeenCalledWith(
        "https://companion.example.invalid/chat",
        "_blank",
        "noopener,noreferrer",
      ),
    );
  });
});

describe("App frame in the shell", () => {
  it("turns the dot red in maintenance even with a healthy server, and tells the native side", async () => {
    const shell = installShellStub({
      fetch_manifest: manifest(true),
      set_maintenance_flag: null,
      fetch_directory_health: true,
    });
    await renderRoot();
    await waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("set_maintenance_flag", { active: true }),
    );
    expect(shell.invoke).toHaveBeenCalledWith("fetch_manifest", { manifestUrl: null });
    expect(shell.invoke).toHaveBeenCalledWith("fetch_directory_health", {
      baseUrl: "http://127.0.0.1:8080",
    });
    await waitFor(() => expect(dot()).toHaveAttribute("data-status", "offline"));
  });

  it("keeps the dot grey until the first health check ends, then follows it", async () => {
    const health = deferred<boolean>();
    installShellStub({
      fetch_manifest: manifest(false),
      set_maintenance_flag: () => {
        throw "ignored";
      },
      fetch_directory_health: () => health.promise,
    });
    await renderRoot();
    await waitFor(() => expect(screen.getByText("Серверы")).toBeInTheDocument());
    expect(dot()).toHaveAttribute("data-status", "unknown");
    health.resolve(true);
    await waitFor(() => expect(dot()).toHaveAttribute("data-status", "online"));
  });

  it("polls the manifest (forced) and the health every 60 seconds", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const shell = installShellStub({
      fetch_manifest: manifest(false),
      set_maintenance_flag: null,
      fetch_directory_health: true,
    });
    const { unmount } = await renderRoot();
    const count = (name: string) => shell.invoke.mock.calls.filter((c) => c[0] === name).length;
    await vi.waitFor(() => expect(count("fetch_directory_health")).toBe(1));
    await vi.waitFor(() => expect(count("fetch_manifest")).toBe(1));
    vi.advanceTimersByTime(60_000);
    // Forced: the cached manifest is fresh, yet it is fetched again.
    await vi.waitFor(() => expect(count("fetch_manifest")).toBe(2));
    await vi.waitFor(() => expect(count("fetch_directory_health")).toBe(2));
    unmount();
    vi.advanceTimersByTime(120_000);
    expect(count("fetch_manifest")).toBe(2);
    expect(count("fetch_directory_health")).toBe(2);
  });

  it("runs the window buttons on window main without reaching the drag region", async () => {
    const shell = installShellStub({
      fetch_manifest: manifest(false),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      "plugin:window|minimize": null,
      "plugin:window|toggle_maximize": null,
      "plugin:window|close": null,
      "plugin:window|start_dragging": null,
      "plugin:window|internal_toggle_maximize": null,
    });
    await renderRoot();
    const header = screen.getByRole("banner");
    expect(header).not.toHaveTextContent("Web");
    const pressed = vi.fn();
    document.addEventListener("mousedown", pressed);
    document.addEventListener("pointerdown", pressed);
    try {
      for (const [name, op] of [
        ["Minimize", "minimize"],
        ["Maximize", "toggle_maximize"],
        ["Close", "close"],
      ]) {
        const button = screen.getByRole("button", { name });
        fireEvent.pointerDown(button);
        fireEvent.mouseDown(button);
        fireEvent.click(button);
        await waitFor(() =>
          expect(shell.invoke).toHaveBeenCalledWith(`plugin:window|${op}`, { label: "main" }),
        );
      }
      expect(pressed).not.toHaveBeenCalled();
      expect(shell.invoke).not.toHaveBeenCalledWith(
        "plugin:window|start_dragging",
        expect.anything(),
      );

      const ostrandel = within(header).getByText("Ostrandel");
      fireEvent.mouseDown(ostrandel, { button: 0, detail: 1 });
      await waitFor(() =>
        expect(shell.invoke).toHaveBeenCalledWith("plugin:window|start_dragging", {
          label: "main",
        }),
      );
      fireEvent.mouseDown(within(header).getByText("KESTRAN"), { button: 0, detail: 2 });
      await waitFor(() =>
        expect(shell.invoke).toHaveBeenCalledWith("plugin:window|internal_toggle_maximize", {
          label: "main",
        }),
      );
      fireEvent.mouseDown(ostrandel, { button: 2 });
      expect(
        shell.invoke.mock.calls.filter((c) => c[0] === "plugin:window|start_dragging"),
      ).toHaveLength(1);
    } finally {
      document.removeEventListener("mousedown", pressed);
      document.removeEventListener("pointerdown", pressed);
    }
  });

  it("logs a failed window call and keeps the buttons", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    installShellStub({
      fetch_manifest: manifest(false),
      set_maintenance_flag: null,
      fetch_directory_health: true,
    });
    await renderRoot();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith(
        "[TitleBar] window action failed:",
        "Command plugin:window|close not found",
      ),
    );
    expect(screen.getByRole("button", { name: "Close" })).toBeInTheDocument();
  });
});
