import { act, renderHook, type RenderHookResult } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "../shell/updater";
import { installShellStub } from "../test/shellStub";
import {
  LauncherUpdateProvider,
  UPDATE_CHECK_INTERVAL_MS,
  type UpdaterBinding,
} from "./LauncherUpdateProvider";
import { useLauncherUpdate, type LauncherUpdateValue, type UpdateHandle } from "./updateContext";
import { deferred } from "../test/deferred";

// An offered update whose download and install the test settles.
class FakeUpdate implements UpdateHandle {
  readonly currentVersion = "0.1.4";
  onEvent: ((event: DownloadEvent) => void) | undefined;
  downloadDone = deferred();
  installDone = deferred();
  install = vi.fn((_options?: { restartAfterInstall?: boolean }) => this.installDone.promise);
  close = vi.fn(async () => undefined);
  constructor(readonly version: string) {}
  download = vi.fn((onEvent?: (event: DownloadEvent) => void) => {
    this.onEvent = onEvent;
    return this.downloadDone.promise;
  });
}

function fakeBinding(...answers: Array<FakeUpdate | null | Error>) {
  const check = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift()! : answers[0]!;
    if (next instanceof Error) throw next;
    return next;
  });
  const binding: UpdaterBinding = { check };
  return { check, load: async () => binding };
}

let view: RenderHookResult<LauncherUpdateValue, unknown>;
const current = () => view.result.current;

async function mount(load: () => Promise<UpdaterBinding>) {
  view = renderHook(() => useLauncherUpdate(), {
    wrapper: ({ children }: { children: ReactNode }) => (
      <LauncherUpdateProvider loadUpdater={load}>{children}</LauncherUpdateProvider>
    ),
  });
  await act(async () => {});
  return view;
}

const settle = () => act(async () => {});

beforeEach(() => {
  installShellStub();
});
afterEach(() => vi.useRealTimers());

describe("LauncherUpdateProvider checks", () => {
  it("offers a new version with the banner at mount", async () => {
    const offered = new FakeUpdate("0.1.5");
    const { check, load } = fakeBinding(offered);
    await mount(load);
    expect(check).toHaveBeenCalledTimes(1);
    expect(current().update).toBe(offered);
    expect(current().ui).toBe("banner");
    expect(current().checking).toBe(false);
  });

  it.each([
    ["nothing offered", null, "none"],
    ["the dismissed version", new FakeUpdate("0.1.5"), "none"],
  ])("keeps the banner away for %s", async (_name, answer, ui) => {
    localStorage.setItem("kestran.launcherUpdateDismissed", "0.1.5");
    await mount(fakeBinding(answer).load);
    expect(current().ui).toBe(ui);
  });

  it("brings the banner back for a version other than the dismissed one", async () => {
    localStorage.setItem("kestran.launcherUpdateDismissed", "0.1.5");
    const { load } = fakeBinding(new FakeUpdate("0.1.5"), new FakeUpdate("0.1.6"));
    await mount(load);
    expect(current().ui).toBe("none");
    await act(() => current().refreshCheck());
    expect(current().ui).toBe("banner");
  });

  it("neither checks nor schedules outside the shell", async () => {
    delete window.__KESTRAN_INTERNALS__;
    const { check, load } = fakeBinding(new FakeUpdate("0.1.5"));
    await mount(load);
    await expect(act(() => current().refreshCheck())).resolves.toEqual({
      update: null,
      error: null,
    });
    expect(check).not.toHaveBeenCalled();
    expect(current().ui).toBe("none");
  });

  it("keeps update and ui when a check fails, and answers its text", async () => {
    const offered = new FakeUpdate("0.1.5");
    const { load } = fakeBinding(offered, new Error("could not resolve host"));
    await mount(load);
    let answer;
    await act(async () => {
      answer = await current().refreshCheck();
    });
    expect(answer).toEqual({ update: null, error: "could not resolve host" });
    expect(current().checkError).toBe("could not resolve host");
    expect(current().update).toBe(offered);
    expect(current().ui).toBe("banner");
    expect(offered.close).toHaveBeenCalledTimes(1); // the held handle is let go first
  });

  it("writes a thrown non-Error value as text", async () => {
    const binding: UpdaterBinding = {
      check: async () => {
        throw "Command plugin:updater|check not allowed by ACL";
      },
    };
    await mount(async () => binding);
    expect(current().checkError).toBe("Command plugin:updater|check not allowed by ACL");
  });

  it("does not ask the plug-in while busy unless forced", async () => {
    const offered = new FakeUpdate("0.1.5");
    const { check, load } = fakeBinding(offered, new FakeUpdate("0.1.6"));
    await mount(load);
    act(() => void current().startDownload());
    expect(current().ui).toBe("downloading");
    await expect(act(() => current().refreshCheck())).resolves.toEqual({
      update: offered,
      error: null,
    });
    expect(check).toHaveBeenCalledTimes(1);
    // A forced check goes through but leaves the busy screen alone.
    await act(() => current().refreshCheck(true));
    expect(check).toHaveBeenCalledTimes(2);
    expect(current().update?.version).toBe("0.1.6");
    expect(current().ui).toBe("downloading");
  });

  it("checks again every six hours and closes the handle on unmount", async () => {
    vi.useFakeTimers();
    const offered = new FakeUpdate("0.1.5");
    const { check, load } = fakeBinding(offered);
    const view = await mount(load);
    expect(check).toHaveBeenCalledTimes(1);
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS - 1);
    });
    expect(check).toHaveBeenCalledTimes(1);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(check).toHaveBeenCalledTimes(2);
    const closesBefore = offered.close.mock.calls.length;
    view.unmount();
    expect(offered.close).toHaveBeenCalledTimes(closesBefore + 1);
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    });
    expect(check).toHaveBeenCalledTimes(2);
  });
});

describe("LauncherUpdateProvider player actions", () => {
  async function offered(version = "0.1.5") {
    const update = new FakeUpdate(version);
    const binding = fakeBinding(update, new FakeUpdate("0.1.5"));
    await mount(binding.load);
    return { update, ...binding };
  }

  it("dismisses a version for good and reopens the banner from the dialog otherwise", async () => {
    await offered();
    act(() => current().openModal());
    expect(current().ui).toBe("modal");
    act(() => current().closeModal());
    expect(current().ui).toBe("banner");
    act(() => current().dismissBanner());
    expect(current().ui).toBe("none");
    expect(localStorage.getItem("kestran.launcherUpdateDismissed")).toBe("0.1.5");
    act(() => current().openModal());
    act(() => current().closeModal());
    expect(current().ui).toBe("none");
  });

  it.each([
    [
      "without a length, Started then three Progress messages",
      [
        { event: "Started", data: {} },
        ...Array(3).fill({ event: "Progress", data: { chunkLength: 10 } }),
      ],
      0,
    ],
    [
      "with 1,000 bytes announced and all of them received",
      [
        { event: "Started", data: { contentLength: 1000 } },
        { event: "Progress", data: { chunkLength: 250 } },
        { event: "Progress", data: { chunkLength: 750 } },
      ],
      99,
    ],
  ])("shows progress %s", async (_name, events, before) => {
    const { update } = await offered();
    act(() => current().openModal());
    act(() => void current().startDownload());
    act(() => (events as DownloadEvent[]).forEach((e) => update.onEvent!(e)));
    expect(current().progressPct).toBe(before);
    act(() => update.onEvent!({ event: "Finished" }));
    expect(current().progressPct).toBe(100);
    update.downloadDone.resolve();
    await settle();
    expect(current().ui).toBe("readyToInstall");
    expect(current().packageReady).toBe(true);
  });

  it("counts progress as a share of the announced length", async () => {
    const { update } = await offered();
    act(() => void current().startDownload());
    act(() => {
      update.onEvent!({ event: "Started", data: { contentLength: 400 } });
      update.onEvent!({ event: "Progress", data: { chunkLength: 100 } });
    });
    expect(current().progressPct).toBe(25);
  });

  it("returns to the dialog with the text when the download fails", async () => {
    const { update } = await offered();
    act(() => void current().startDownload());
    update.downloadDone.reject("update signature: the package does not match its signature");
    await settle();
    expect(current().ui).toBe("modal");
    expect(current().upgradeError).toBe(
      "update signature: the package does not match its signature",
    );
    expect(current().packageReady).toBe(false);
  });

  it("after a finished download the banner offers the install directly", async () => {
    const { update } = await offered();
    act(() => void current().startDownload());
    update.downloadDone.resolve();
    await settle();
    act(() => current().deferInstall());
    expect(current().ui).toBe("banner");
    act(() => current().openModal());
    expect(current().ui).toBe("readyToInstall");
  });

  it("installs with a restart and comes back to the dialog when that fails", async () => {
    const { update } = await offered();
    act(() => void current().startDownload());
    update.downloadDone.resolve();
    await settle();
    act(() => void current().startInstall());
    expect(current().ui).toBe("installing");
    expect(update.install).toHaveBeenCalledWith({ restartAfterInstall: true });
    update.installDone.reject(new Error("update install: Permission denied (os error 13)"));
    await settle();
    expect(current().ui).toBe("readyToInstall");
    expect(current().upgradeError).toBe("update install: Permission denied (os error 13)");
  });

  it("a new check lets the downloaded package go", async () => {
    const { update } = await offered();
    act(() => void current().startDownload());
    update.downloadDone.resolve();
    await settle();
    act(() => current().deferInstall());
    await act(() => current().refreshCheck());
    expect(update.close).toHaveBeenCalled();
    expect(current().packageReady).toBe(false);
    act(() => current().openModal());
    expect(current().ui).toBe("modal");
  });
});

it("useLauncherUpdate fails outside its provider", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => renderHook(() => useLauncherUpdate())).toThrow(
    "useLauncherUpdate outside LauncherUpdateProvider",
  );
});
