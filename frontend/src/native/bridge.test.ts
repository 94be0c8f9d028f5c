import { describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import { invokeCommand, isDesktopShell, listenEvent } from "./bridge";
import { onGameLaunched, onGameTerminated, onInstallPhase } from "./events";

describe("isDesktopShell", () => {
  it("follows the shell's object at call time", () => {
    expect(isDesktopShell()).toBe(false);
    installShellStub();
    expect(isDesktopShell()).toBe(true);
    delete window.__KESTRAN_INTERNALS__;
    expect(isDesktopShell()).toBe(false);
  });

  it("is false without a window object", () => {
    installShellStub();
    vi.stubGlobal("window", undefined);
    try {
      expect(isDesktopShell()).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("invokeCommand", () => {
  it("fails at once outside the shell", async () => {
    await expect(invokeCommand("anything_at_all")).rejects.toThrow("Desktop-only: anything_at_all");
  });

  it("passes args, replies and native error texts through unchanged", async () => {
    const shell = installShellStub({
      echo: (args: Record<string, unknown>) => ({ got: args }),
      broken: () => {
        throw "manifest HTTP 503 Service Unavailable";
      },
    });
    await expect(invokeCommand("echo", { a: 1 })).resolves.toEqual({ got: { a: 1 } });
    await expect(invokeCommand("echo")).resolves.toEqual({ got: {} });
    await expect(invokeCommand("broken")).rejects.toBe("manifest HTTP 503 Service Unavailable");
    expect(shell.invoke).toHaveBeenCalledTimes(3);
  });
});

describe("listenEvent", () => {
  it("never calls back outside the shell and hands back a harmless unsubscribe", async () => {
    const handler = vi.fn();
    const unlisten = await listenEvent("download-progress", handler);
    // A shell appearing later must not wake a subscription made without it.
    const shell = installShellStub();
    shell.emit("download-progress", { downloaded_bytes: 1 });
    expect(() => unlisten()).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });

  it("delivers payloads in the shell until unsubscribed", async () => {
    const shell = installShellStub();
    const phases: string[] = [];
    const unlisten = await onInstallPhase((p) => phases.push(p));
    shell.emit("install-phase", "downloading");
    shell.emit("install-phase", "done");
    unlisten();
    shell.emit("install-phase", "verifying");
    expect(phases).toEqual(["downloading", "done"]);
    expect(shell.listenerCount("install-phase")).toBe(0);
  });

  it("reduces the game events to what the screens use", async () => {
    const shell = installShellStub();
    const launched = vi.fn();
    const codes: number[] = [];
    await onGameLaunched(launched);
    await onGameTerminated((code) => codes.push(code));
    shell.emit("game-launched", { ignored: true });
    shell.emit("game-terminated", { exit_code: -1073741819 });
    expect(launched).toHaveBeenCalledWith();
    expect(codes).toEqual([-1073741819]);
  });
});
