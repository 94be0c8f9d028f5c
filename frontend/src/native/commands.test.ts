import { afterEach, describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import * as native from "./commands";

function stubFetch(response: Response | Error) {
  const fetchMock = vi.fn(async (..._args: unknown[]) => {
    if (response instanceof Error) throw response;
    return response;
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

afterEach(() => vi.unstubAllGlobals());

describe("web mode", () => {
  it.each([
    ["pauseDownload", () => native.pauseDownload(), "pause_download"],
    ["resumeDownload", () => native.resumeDownload(), "resume_download"],
    ["installGame", () => native.installGame({} as never), "install_game"],
    ["detectLegacyLauncher", () => native.detectLegacyLauncher("0.1.4"), "detect_legacy_launcher"],
    ["fetchDirectoryHealth", () => native.fetchDirectoryHealth(), "fetch_directory_health"],
    [
      "verifyInstalledGame",
      () => native.verifyInstalledGame("C:\\G", "u"),
      "verify_installed_game",
    ],
  ])("%s fails with the command's name", async (_name, call, command) => {
    const fetchMock = stubFetch(new Error("no request expected"));
    await expect(call()).rejects.toThrow(`Desktop-only: ${command}`);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("answers the calls it can answer itself", async () => {
    const fetchMock = stubFetch(new Error("no request expected"));
    await expect(native.setMaintenanceFlag(true)).resolves.toBeNull();
    await expect(native.defaultGameInstallPath()).resolves.toBe(
      "C:\\Program Files\\KESTRANLauncher\\Client",
    );
    await expect(native.checkInstallStatus("D:\\Games\\K")).resolves.toEqual({
      installPath: "D:\\Games\\K",
      executableFound: false,
      localVersion: null,
      localBuild: null,
      diskBytes: null,
    });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("keeps the refresh token in local storage", async () => {
    await expect(native.getStoredAuthToken()).resolves.toBeNull();
    await native.storeAuthToken("rt-1");
    expect(localStorage.getItem("kestran.refreshToken")).toBe("rt-1");
    await expect(native.getStoredAuthToken()).resolves.toBe("rt-1");
    await native.clearAuthToken();
    expect(localStorage.getItem("kestran.refreshToken")).toBeNull();
  });

  it("fails the token store when storage refuses the write", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    await expect(native.storeAuthToken("rt")).rejects.toThrow("quota");
  });

  it("fetches the manifest itself, asking for JSON and taking the body as it came", async () => {
    const body = {
      launcher: { version: "0.1.4" },
      maintenance: { active: false, message: { ru: "x" } },
    };
    const fetchMock = stubFetch(new Response(JSON.stringify(body), { status: 200 }));
    await expect(native.fetchManifest()).resolves.toEqual(body);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("https://project.example.invalid/functions/v1/launcher-manifest");
    expect(init.headers).toEqual({ Accept: "application/json" });
  });

  it.each([
    [404, "manifest HTTP 404"],
    [503, "manifest HTTP 503"],
  ])("a manifest reply %i fails with %s", async (status, text) => {
    stubFetch(new Response("nope", { status }));
    await expect(native.fetchManifest()).rejects.toThrow(text);
  });

  it("sends nothing when the manifest address is configured empty", async () => {
    const fetchMock = stubFetch(new Error("no request expected"));
    await expect(native.fetchManifestFromWeb("  \t")).rejects.toThrow(
      "VITE_LAUNCHER_MANIFEST_URL is not configured",
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("fetches a public page with the address trimmed", async () => {
    const fetchMock = stubFetch(new Response("<html>news</html>", { status: 200 }));
    await expect(
      native.fetchPublicPageHtml("  https://news.example.invalid/news \n"),
    ).resolves.toBe("<html>news</html>");
    expect(fetchMock.mock.calls[0]?.[0]).toBe("https://news.example.invalid/news");

    stubFetch(new Response("", { status: 502 }));
    await expect(native.fetchPublicPageHtml("https://n.example.invalid")).rejects.toThrow(
      "page HTTP 502",
    );
    await expect(native.fetchPublicPageHtml("   ")).rejects.toThrow(
      "fetchPublicPageHtml: url required on web",
    );
  });
});

describe("in the shell", () => {
  it("sends absent optional arguments as null", async () => {
    const shell = installShellStub({
      launch_game: null,
      check_game_status: (a: Record<string, unknown>) => ({ installPath: a.installPath }),
      fetch_manifest: { launcher: {} },
      fetch_directory_health: true,
    });
    await native.launchGame({ installPath: "C:\\G", exchangeCode: "ex", state: "uuid-1" });
    await native.checkInstallStatus("C:\\G");
    await native.fetchManifest();
    await native.fetchDirectoryHealth();
    expect(shell.invoke.mock.calls).toEqual([
      [
        "launch_game",
        {
          installPath: "C:\\G",
          exchangeCode: "ex",
          stateNonce: "uuid-1",
          serverIp: null,
          directoryUrl: null,
          executableRelPath: null,
          hideWindow: null,
        },
      ],
      ["check_game_status", { installPath: "C:\\G", executableRelPath: null }],
      ["fetch_manifest", { manifestUrl: null }],
      ["fetch_directory_health", { baseUrl: null }],
    ]);
  });

  it("passes given values and the page address untouched", async () => {
    const shell = installShellStub({ launch_game: null, fetch_public_page_html: "<p>" });
    await native.launchGame({
      installPath: "C:\\G",
      exchangeCode: "ex",
      state: "s",
      serverIp: "127.0.0.1",
      directoryUrl: "http://127.0.0.1:8080/",
      executableRelPath: "Kestran/Binaries/Win64/Kestran.exe",
    });
    await native.fetchPublicPageHtml(" https://n.example.invalid/news ");
    expect(shell.invoke.mock.calls[0]?.[1]).toMatchObject({
      serverIp: "127.0.0.1",
      directoryUrl: "http://127.0.0.1:8080/",
      executableRelPath: "Kestran/Binaries/Win64/Kestran.exe",
    });
    expect(shell.invoke.mock.calls[1]).toEqual([
      "fetch_public_page_html",
      { url: " https://n.example.invalid/news " },
    ]);
  });

  it("keeps the token in the native store, not in web storage", async () => {
    const shell = installShellStub({ store_auth_token: null, get_stored_auth_token: "rt" });
    await native.storeAuthToken("rt");
    await expect(native.getStoredAuthToken()).resolves.toBe("rt");
    expect(shell.invoke).toHaveBeenCalledWith("store_auth_token", { refreshToken: "rt" });
    expect(localStorage.getItem("kestran.refreshToken")).toBeNull();
  });

  it("forwards the maintenance flag", async () => {
    const shell = installShellStub({ set_maintenance_flag: null });
    await native.setMaintenanceFlag(true);
    expect(shell.invoke).toHaveBeenCalledWith("set_maintenance_flag", { active: true });
  });
});
