import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { realTick, untilReal } from "../test/realWait";
import { installShellStub } from "../test/shellStub";
// Compiled while the file loads; each test then only re-runs the graph after resetModules.
import "../app/Root";

const COMPLETED = "kestran.migrationWizardCompletedVersion";

async function renderRoot() {
  vi.resetModules();
  const { Root } = await import("../app/Root");
  return render(<Root />);
}

function shellWith(detect: unknown = { found_count: 0, detail: "" }) {
  return installShellStub(
    {
      fetch_manifest: () => new Promise(() => {}),
      fetch_directory_health: true,
      fetch_public_page_html: "<main></main>",
      detect_legacy_launcher: detect,
      "plugin:window|minimize": null,
    },
    { firstRun: true },
  );
}

const wizard = () => document.querySelector("[data-step]");
const legacyCalls = (shell: ReturnType<typeof shellWith>) =>
  shell.invoke.mock.calls.filter(([name]) => String(name).includes("legacy"));

// Start; the check's answer stands at most 600 ms (a failure's text) before the last screen.
async function throughTheWizard(shell: ReturnType<typeof shellWith>) {
  fireEvent.click(screen.getByRole("button", { name: "Начать" }));
  await untilReal(() => legacyCalls(shell).length === 1);
  await act(() => realTick());
  await act(() => vi.advanceTimersByTimeAsync(600));
}

afterEach(() => vi.useRealTimers());

describe("first-run gate", () => {
  it("inside the shell with this version completed, the launcher comes up and asks nothing", async () => {
    localStorage.setItem(COMPLETED, "0.1.4");
    const shell = shellWith();
    await renderRoot();
    expect(screen.getByRole("navigation")).toBeInTheDocument();
    expect(wizard()).toBeNull();
    await act(async () => {});
    expect(legacyCalls(shell)).toEqual([]);
  });

  it.each([null, "0.1.3", ""])(
    "inside the shell with %j stored, the wizard takes the whole screen",
    async (stored) => {
      if (stored !== null) localStorage.setItem(COMPLETED, stored);
      shellWith();
      await renderRoot();
      expect(wizard()).toHaveAttribute("data-step", "welcome");
      expect(screen.queryByRole("navigation")).toBeNull();
      // The wizard carries the shell's title bar with its window buttons.
      expect(screen.getByRole("button", { name: "Minimize" })).toBeInTheDocument();
    },
  );

  it.each([null, "0.1.3"])("in web mode it never shows (%j stored)", async (stored) => {
    if (stored !== null) localStorage.setItem(COMPLETED, stored);
    await renderRoot();
    expect(wizard()).toBeNull();
    expect(screen.getByRole("navigation")).toBeInTheDocument();
  });

  it("Continue stores the completed version and brings up the launcher with its news tab", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const shell = shellWith(() => Promise.reject("PowerShell not found"));
    await renderRoot();
    await throughTheWizard(shell);
    expect(localStorage.getItem(COMPLETED)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    expect(localStorage.getItem(COMPLETED)).toBe("0.1.4");
    expect(wizard()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "HOME" }));
    expect(screen.getByRole("heading", { name: "Новости KESTRAN" })).toBeVisible();
    expect(legacyCalls(shell)).toHaveLength(1);
  });

  it("a storage that refuses the write still lets the player through", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const shell = shellWith();
    await renderRoot();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await throughTheWizard(shell);
    fireEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    expect(wizard()).toBeNull();
    expect(screen.getByRole("navigation")).toBeInTheDocument();
  });
});
