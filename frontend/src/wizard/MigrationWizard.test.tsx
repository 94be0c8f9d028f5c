import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAKER_SITE_URL } from "../config";
import { LocaleProvider } from "../i18n/LocaleProvider";
import { realTick, untilReal } from "../test/realWait";
import { installShellStub } from "../test/shellStub";
import { MigrationWizard } from "./MigrationWizard";
import { deferred } from "../test/deferred";

const COMPLETED = "kestran.migrationWizardCompletedVersion";
const CLEANUP = "kestran.legacyCleanup";
const DONE = '{"version":"0.1.4","status":"done"}';

// The shell answers each legacy command with a promise the test settles.
function setup() {
  const detect = deferred<unknown>();
  const remove = deferred<unknown>();
  const shell = installShellStub(
    {
      detect_legacy_launcher: () => detect.promise,
      uninstall_legacy_launcher: () => remove.promise,
      "plugin:shell|open": null,
    },
    { firstRun: true },
  );
  const onDone = vi.fn();
  const view = render(
    <LocaleProvider>
      <MigrationWizard onDone={onDone} />
    </LocaleProvider>,
  );
  return { detect, remove, shell, onDone, view };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
// Settles a held command once the wizard has actually sent it.
async function settle(shell: ReturnType<typeof setup>["shell"], name: string, fn: () => void) {
  await untilReal(() => shell.invoke.mock.calls.some(([n]) => n === name));
  await act(async () => {
    fn();
    await realTick();
  });
}
const step = () => document.querySelector("[data-step]")?.getAttribute("data-step");
const bar = () => screen.getByRole("progressbar");
const progress = () => Number(bar().getAttribute("data-progress"));
const fill = () => (bar().firstElementChild as HTMLElement).style.width;
const legacyCalls = (shell: ReturnType<typeof setup>["shell"]) =>
  shell.invoke.mock.calls.filter(([name]) => String(name).includes("legacy"));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => vi.useRealTimers());

describe("MigrationWizard", () => {
  it("no older launcher: checking climbs from 8 to rest at 89, then Готово with everything stored", async () => {
    const { detect, shell, onDone } = setup();
    expect(step()).toBe("welcome");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(
      "Программа запуска Ostrandel стала лучше",
    );
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    expect(step()).toBe("checking");
    expect(screen.getByText("Шаг 2 из 4")).toBeInTheDocument();
    expect(progress()).toBe(8);
    // Indeterminate: 28 % plus half the progress.
    expect(fill()).toBe("32%");
    await advance(220);
    expect(progress()).toBe(11);
    await advance(220 * 40);
    expect(progress()).toBe(89);
    expect(legacyCalls(shell)).toEqual([["detect_legacy_launcher", { currentVersion: "0.1.4" }]]);

    await settle(shell, "detect_legacy_launcher", () =>
      detect.resolve({ found_count: 0, detail: "" }),
    );
    expect(progress()).toBe(100);
    expect(fill()).toBe("100%");
    // Stored at once, before Continue.
    expect(localStorage.getItem(CLEANUP)).toBe(DONE);
    expect(localStorage.getItem(COMPLETED)).toBe("0.1.4");
    await advance(399);
    expect(step()).toBe("checking");
    await advance(1);
    expect(step()).toBe("complete");
    const card = screen.getByRole("dialog");
    expect(within(card).getByRole("heading")).toHaveTextContent(/^Готово$/);
    expect(card).toHaveTextContent("Предыдущая версия лаунчера не обнаружена");
    fireEvent.click(within(card).getByRole("button", { name: "Продолжить" }));
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("two older installs: the removal card, removal climbing from 8 to 92, then Transfer complete", async () => {
    const { detect, remove, shell } = setup();
    fireEvent.click(screen.getByRole("button", { name: "EN" }));
    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    await settle(shell, "detect_legacy_launcher", () =>
      detect.resolve({ found_count: 2, detail: "2 entries" }),
    );
    expect(localStorage.getItem(CLEANUP)).toBeNull();
    await advance(400);
    expect(step()).toBe("uninstallInfo");
    const card = screen.getByRole("dialog");
    expect(within(card).getAllByRole("listitem")).toHaveLength(5);
    expect(within(card).getAllByRole("button")).toHaveLength(1);

    fireEvent.click(within(card).getByRole("button", { name: "Uninstall" }));
    expect(step()).toBe("uninstalling");
    expect(screen.getByText("Step 3 of 4")).toBeInTheDocument();
    expect(screen.getByText("Installing… this can take a few minutes.")).toBeInTheDocument();
    expect(progress()).toBe(8);
    expect(fill()).toBe("8%");
    await advance(400);
    expect(progress()).toBe(10);
    await advance(400 * 60);
    expect(progress()).toBe(92);

    await settle(shell, "uninstall_legacy_launcher", () =>
      remove.resolve({ attempted: true, removed_count: 2, detail: "" }),
    );
    expect(progress()).toBe(100);
    expect(localStorage.getItem(CLEANUP)).toBe(DONE);
    expect(localStorage.getItem(COMPLETED)).toBe("0.1.4");
    await advance(500);
    expect(step()).toBe("complete");
    expect(screen.getByRole("heading", { name: "Transfer complete" })).toBeInTheDocument();
    expect(screen.getByText(/^The old Ostrandel Launcher was removed\./)).toBeInTheDocument();
    expect(legacyCalls(shell).map(([name]) => name)).toEqual([
      "detect_legacy_launcher",
      "uninstall_legacy_launcher",
    ]);
  });

  it("a failed detection shows its text briefly, then the no-legacy and check-failed texts; nothing stored", async () => {
    const { detect, shell } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    await settle(shell, "detect_legacy_launcher", () =>
      detect.reject("PowerShell failed: exit code 1"),
    );
    expect(screen.getByText("PowerShell failed: exit code 1")).toBeInTheDocument();
    await advance(599);
    expect(step()).toBe("checking");
    await advance(1);
    expect(step()).toBe("complete");
    const body = screen.getByRole("dialog").querySelector("p.whitespace-pre-line")!;
    expect(body.textContent).toMatch(
      /^Предыдущая версия лаунчера не обнаружена.*\n\nНе удалось проверить/s,
    );
    expect(screen.queryByText("PowerShell failed: exit code 1")).toBeNull();
    expect(localStorage.length).toBe(0);
  });

  it("a failed removal stores the failed record and keeps its text on the last screen", async () => {
    const { detect, remove, shell, onDone } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    await settle(shell, "detect_legacy_launcher", () => detect.resolve({ found_count: 1 }));
    await advance(400);
    fireEvent.click(screen.getByRole("button", { name: "Удалить" }));
    await settle(shell, "uninstall_legacy_launcher", () =>
      remove.reject(new Error("uninstaller exited with 1603")),
    );
    expect(screen.getByText("uninstaller exited with 1603")).toBeInTheDocument();
    expect(localStorage.getItem(CLEANUP)).toBe('{"version":"0.1.4","status":"failed"}');
    expect(localStorage.getItem(COMPLETED)).toBeNull();
    await advance(799);
    expect(step()).toBe("uninstalling");
    await advance(1);
    expect(screen.getByRole("heading", { name: "Готово" })).toBeInTheDocument();
    expect(screen.getByText("uninstaller exited with 1603")).toHaveClass("text-[#fcd34d]");
    expect(onDone).not.toHaveBeenCalled();
  });

  it("a stored done record skips the native check", async () => {
    localStorage.setItem(CLEANUP, DONE);
    const { shell } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    expect(progress()).toBe(100);
    await advance(249);
    expect(step()).toBe("checking");
    await advance(1);
    expect(step()).toBe("complete");
    expect(legacyCalls(shell)).toEqual([]);
  });

  it.each([
    ["a text count", { found_count: "3" }],
    ["a negative count", { found_count: -1 }],
    ["no count", {}],
    ["a null reply", null],
  ])("a reply with %s counts as nothing found", async (_, reply) => {
    const { detect, shell } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    await settle(shell, "detect_legacy_launcher", () => detect.resolve(reply));
    await advance(400);
    expect(step()).toBe("complete");
    expect(localStorage.getItem(CLEANUP)).toBe(DONE);
  });

  it("a reply after the wizard went away changes nothing", async () => {
    const { detect, shell, view } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    view.unmount();
    await settle(shell, "detect_legacy_launcher", () => detect.resolve({ found_count: 0 }));
    await advance(1_000);
    expect(localStorage.length).toBe(0);
  });

  it("the toast: OK hides it for good, Leave feedback opens the site and keeps it", async () => {
    const { shell } = setup();
    const toast = screen.getByRole("status");
    expect(toast).toHaveTextContent("Вы используете новую версию KESTRAN Launcher");
    fireEvent.click(within(toast).getByRole("button", { name: "Оставить отзыв" }));
    await vi.waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("plugin:shell|open", { path: MAKER_SITE_URL }),
    );
    expect(screen.getByRole("status")).toBeInTheDocument();
    fireEvent.click(within(toast).getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("contentinfo")).toHaveTextContent("P 0.1.4 (Windows)");
  });

  it("switching the language mid-step changes the texts and nothing else", async () => {
    setup();
    fireEvent.click(screen.getByRole("button", { name: "Начать" }));
    await advance(220 * 3);
    expect(progress()).toBe(17);
    fireEvent.click(screen.getByRole("button", { name: "EN" }));
    expect(step()).toBe("checking");
    expect(progress()).toBe(17);
    expect(
      screen.getByRole("heading", { name: "Checking for a previous installation" }),
    ).toBeInTheDocument();
    expect(screen.getByText("Step 2 of 4")).toBeInTheDocument();
  });
});
