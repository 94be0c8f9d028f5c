import { describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import { openExternal, pickInstallFolder } from "./plugins";

const PROMPT = "Путь установки игры (веб-лаунчер — укажите вручную):";

describe("pickInstallFolder in the shell", () => {
  it.each([
    ["D:\\Games\\Kestran", "D:\\Games\\Kestran"],
    [null, null],
    ["", null],
    [["D:\\a", "D:\\b"], null],
  ])("dialog answer %j gives %j", async (answer, expected) => {
    const shell = installShellStub({ "plugin:dialog|open": answer });
    await expect(pickInstallFolder("C:\\current")).resolves.toBe(expected);
    expect(shell.invoke).toHaveBeenCalledWith("plugin:dialog|open", {
      options: { directory: true, multiple: false },
    });
  });
});

describe("pickInstallFolder in web mode", () => {
  it.each([
    ["  D:\\Mine  ", "C:\\Stored", "D:\\Mine"],
    ["   ", " C:\\Stored ", "C:\\Stored"],
    [null, null, "C:\\Program Files\\KESTRANLauncher\\Client"],
    ["", "  ", "C:\\Program Files\\KESTRANLauncher\\Client"],
  ])("current %j, stored %j suggest %j", async (current, stored, suggested) => {
    if (stored !== null) localStorage.setItem("kestran.installPath", stored);
    const prompt = vi.fn(() => "E:\\Chosen");
    vi.stubGlobal("prompt", prompt);
    await expect(pickInstallFolder(current)).resolves.toBe("E:\\Chosen");
    expect(prompt).toHaveBeenCalledWith(PROMPT, suggested);
  });

  it.each([
    [null, null],
    ["   ", null],
    ["  F:\\Game \n", "F:\\Game"],
  ])("prompt answer %j gives %j", async (answer, expected) => {
    vi.stubGlobal("prompt", () => answer);
    await expect(pickInstallFolder()).resolves.toBe(expected);
  });
});

describe("openExternal", () => {
  it("opens a new browsing context without a way back in web mode", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    await openExternal("https://companion.example.invalid/chat");
    expect(open).toHaveBeenCalledWith(
      "https://companion.example.invalid/chat",
      "_blank",
      "noopener,noreferrer",
    );
  });

  it("hands the address to the shell's default-program open", async () => {
    const shell = installShellStub({ "plugin:shell|open": null });
    const open = vi.fn();
    vi.stubGlobal("open", open);
    await openExternal("https://companion.example.invalid/chat");
    expect(shell.invoke).toHaveBeenCalledWith("plugin:shell|open", {
      path: "https://companion.example.invalid/chat",
    });
    expect(open).not.toHaveBeenCalled();
  });

  it("rejects with the shell's refusal", async () => {
    installShellStub({});
    await expect(openExternal("https://x.example.invalid")).rejects.toBe(
      "Command plugin:shell|open not found",
    );
  });
});
