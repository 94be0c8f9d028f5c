import { afterEach, describe, expect, it, vi } from "vitest";

async function freshHandleModule() {
  vi.resetModules();
  return import("./windowHandle");
}

const fakeWindow = () => ({
  minimize: vi.fn(async () => {}),
  toggleMaximize: vi.fn(async () => {}),
  close: vi.fn(async () => {}),
});

afterEach(() => {
  vi.doUnmock("../shell/window");
  vi.doUnmock("../shell/webviewWindow");
});

describe("currentWindowHandle", () => {
  it("shares one request until it is forgotten", async () => {
    const w = fakeWindow();
    const getCurrentWindow = vi.fn(() => w);
    vi.doMock("../shell/window", () => ({ getCurrentWindow }));
    const { currentWindowHandle, forgetWindowHandle } = await freshHandleModule();
    const first = currentWindowHandle();
    expect(currentWindowHandle()).toBe(first);
    await expect(first).resolves.toBe(w);
    forgetWindowHandle();
    const second = currentWindowHandle();
    expect(second).not.toBe(first);
    await second;
    expect(getCurrentWindow).toHaveBeenCalledTimes(2);
  });

  it("falls back to the web-view window when the window module offers no getter", async () => {
    const consoleError = vi.spyOn(console, "error");
    const w = fakeWindow();
    vi.doMock("../shell/window", () => ({ getCurrentWindow: undefined }));
    vi.doMock("../shell/webviewWindow", () => ({ getCurrentWebviewWindow: () => w }));
    const { currentWindowHandle } = await freshHandleModule();
    await expect(currentWindowHandle()).resolves.toBe(w);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it("names each module that failed to load, then fails", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.doMock("../shell/window", () => {
      throw new Error("window chunk missing");
    });
    vi.doMock("../shell/webviewWindow", () => {
      throw new Error("webview chunk missing");
    });
    const { currentWindowHandle, runWindowAction } = await freshHandleModule();
    await expect(currentWindowHandle()).rejects.toThrow("no window interface available");
    expect(consoleError.mock.calls.map((c) => c[0])).toEqual([
      "[TitleBar] window module failed:",
      "[TitleBar] webviewWindow module failed:",
    ]);
    // A button press reuses the failed request and reports it once more.
    consoleError.mockClear();
    const action = vi.fn(async () => {});
    await runWindowAction(action);
    expect(action).not.toHaveBeenCalled();
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]?.[0]).toBe("[TitleBar] window action failed:");
    expect(String(consoleError.mock.calls[0]?.[1])).toContain("no window interface available");
  });

  it("reports a failing window call", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const w = fakeWindow();
    w.close.mockRejectedValueOnce("Command plugin:window|close not allowed by ACL");
    vi.doMock("../shell/window", () => ({ getCurrentWindow: () => w }));
    const { runWindowAction } = await freshHandleModule();
    await runWindowAction((h) => h.close());
    expect(consoleError).toHaveBeenCalledWith(
      "[TitleBar] window action failed:",
      "Command plugin:window|close not allowed by ACL",
    );
  });
});

describe("TitleBarControls", () => {
  it("forgets a handle request that failed when shown, so the next press tries again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const w = fakeWindow();
    let loads = 0;
    vi.doMock("../shell/window", () => {
      if (++loads === 1) throw new Error("not ready yet");
      return { getCurrentWindow: () => w };
    });
    vi.doMock("../shell/webviewWindow", () => {
      throw new Error("webview chunk missing");
    });
    vi.resetModules();
    const { render, screen, fireEvent, waitFor } = await import("@testing-library/react");
    const { TitleBarControls } = await import("./TitleBar");
    render(<TitleBarControls />);
    await waitFor(() => expect(loads).toBe(1));
    // Let the failed request settle and be forgotten.
    await new Promise((r) => setTimeout(r, 0));
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    await waitFor(() => expect(w.minimize).toHaveBeenCalledTimes(1));
  });
});
