import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import { deferred } from "../test/deferred";
// Compiled while the file loads; each test then only re-runs the graph after resetModules.
import "../app/Root";

const fake = vi.hoisted(() => ({
  configured: true,
  passwordSignIn: vi.fn(),
  verifyEmailCode: vi.fn(),
  refreshAuthSession: vi.fn(),
  createLaunchExchange: vi.fn(),
  fetchProfile: vi.fn(),
}));
vi.mock("../account/backend", () => ({
  backend: fake,
  NOT_CONFIGURED: "Supabase env not configured",
}));

const EXE = "Kestran/Binaries/Win64/Kestran.exe";
const FOLDER = "/games/kestran";

const manifest = (
  over: { version?: string; maintenance?: { active: boolean; message?: unknown } } = {},
) => ({
  launcher: { version: "0.1.4", min_required_version: "0.1.0", download_url: "" },
  game: {
    version: over.version ?? "1.2.0",
    build_number: 57,
    size_bytes: 1000,
    archive_url: "http://127.0.0.1:1/builds/game.zip",
    manifest_hashes_url: "http://127.0.0.1:1/builds/hashes.json",
    executable_rel_path: EXE,
  },
  maintenance: over.maintenance ?? { active: false, message: "" },
});

const status = (found: boolean, localVersion: string | null = null) => ({
  installPath: FOLDER,
  executableFound: found,
  localVersion,
  localBuild: null,
  diskBytes: null,
});

async function renderRoot() {
  vi.resetModules();
  const { Root } = await import("../app/Root");
  return render(<Root />);
}

const button = () => document.querySelector<HTMLButtonElement>("button[data-state]")!;
// The first render already says INSTALL (disabled) before the manifest and the status arrive.
const ready = (label: string) =>
  waitFor(() => {
    expect(button()).toHaveTextContent(label);
    expect(button()).toBeEnabled();
  });
// Role queries walk the whole page; the game pane alone keeps them cheap.
const pane = () => within(document.getElementById("kestran-game-tab-pane")!);
const tab = (name: string) => within(screen.getByRole("navigation")).getByRole("button", { name });

beforeEach(() => {
  fake.configured = true;
  for (const fn of Object.values(fake)) if (typeof fn === "function") fn.mockReset();
  localStorage.setItem("kestran.installPath", FOLDER);
});

describe("install from the game button", () => {
  it("goes INSTALL, DOWNLOADING through every phase, then PLAY", async () => {
    const install = deferred<unknown>();
    let installed = false;
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: () => status(installed, installed ? "1.2.0" : null),
      install_game: () => install.promise,
      pause_download: null,
      resume_download: () => {
        throw "ignored";
      },
    });
    await renderRoot();
    await ready("УСТАНОВИТЬ");
    expect(screen.getByTestId("install-folder")).toHaveTextContent(FOLDER);
    await waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("check_game_status", {
        installPath: FOLDER,
        executableRelPath: EXE,
      }),
    );

    fireEvent.click(button());
    await waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("install_game", {
        request: {
          installPath: FOLDER,
          version: "1.2.0",
          buildNumber: 57,
          archiveUrl: "http://127.0.0.1:1/builds/game.zip",
          manifestHashesUrl: "http://127.0.0.1:1/builds/hashes.json",
        },
      }),
    );
    expect(button()).toHaveTextContent("ЗАГРУЗКА 0%");
    act(() => {
      shell.emit("install-phase", "downloading");
      shell.emit("download-progress", {
        downloaded_bytes: 505,
        total_bytes: 1000,
        speed_bps: 2 * 1_048_576,
        eta_seconds: 1,
      });
    });
    expect(button()).toHaveTextContent("ЗАГРУЗКА 51% — 2.0 MB/s");
    expect(screen.getByTestId("game-button-fill")).toHaveStyle({ width: "50.5%" });

    // Pause and Resume neither wait nor report.
    const resume = pane().getByRole("button", { name: "Продолжить" });
    expect(resume).toBeDisabled();
    fireEvent.click(pane().getByRole("button", { name: "Пауза" }));
    expect(resume).toBeEnabled();
    fireEvent.click(resume);
    expect(resume).toBeDisabled();
    await waitFor(() => expect(shell.invoke).toHaveBeenCalledWith("pause_download", {}));
    await waitFor(() => expect(shell.invoke).toHaveBeenCalledWith("resume_download", {}));

    for (const phase of ["extracting", "verifying"]) {
      act(() => shell.emit("install-phase", phase));
      expect(button()).toHaveTextContent("ЗАГРУЗКА 51% — 2.0 MB/s");
    }
    installed = true;
    await act(async () => install.resolve({ ok: true, failedFiles: [], checked: 26 }));
    await waitFor(() => expect(button()).toHaveTextContent("ИГРАТЬ"));
    expect(pane().queryByRole("button", { name: "Пауза" })).toBeNull();
  });

  it("shows the native error under the button and returns to INSTALL; the next click clears it", async () => {
    let attempt = 0;
    installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(false),
      install_game: () => {
        attempt++;
        if (attempt === 1) throw "integrity check failed: 2 files";
        return new Promise(() => {});
      },
    });
    await renderRoot();
    await ready("УСТАНОВИТЬ");
    fireEvent.click(button());
    expect(await screen.findByRole("alert")).toHaveTextContent("integrity check failed: 2 files");
    expect(button()).toHaveTextContent("УСТАНОВИТЬ");
    fireEvent.click(button());
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("offers UPDATE with the version when the installed one differs as text", async () => {
    installShellStub({
      fetch_manifest: manifest({ version: "1.0" }),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.0.0"),
    });
    await renderRoot();
    await waitFor(() => expect(button()).toHaveTextContent("ОБНОВИТЬ (1.0)"));
  });

  it("shows VERIFYING only for a verifying phase outside an install", async () => {
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.2.0"),
    });
    await renderRoot();
    await waitFor(() => expect(button()).toHaveTextContent("ИГРАТЬ"));
    act(() => shell.emit("install-phase", "verifying"));
    expect(button()).toHaveTextContent("ПРОВЕРКА ФАЙЛОВ…");
    act(() => shell.emit("install-phase", "done"));
    expect(button()).toHaveTextContent("ИГРАТЬ");
  });

  it("asks for a folder first when none is set, and a cancelled choice ends the click", async () => {
    localStorage.clear();
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      // The first-start default never arrives, so the folder stays empty.
      default_game_install_path: () => new Promise(() => {}),
      "plugin:dialog|open": null,
      install_game: null,
    });
    await renderRoot();
    await ready("УСТАНОВИТЬ");
    expect(screen.queryByTestId("install-folder")).toBeNull();
    fireEvent.click(button());
    await waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("plugin:dialog|open", {
        options: { directory: true, multiple: false },
      }),
    );
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.invoke).not.toHaveBeenCalledWith("install_game", expect.anything());
    expect(button()).toHaveTextContent("УСТАНОВИТЬ");
  });

  it("stores the default folder on the first start", async () => {
    localStorage.clear();
    installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      default_game_install_path: "/home/p/.local/share/KESTRANLauncher/Client",
      check_game_status: status(false),
    });
    await renderRoot();
    await waitFor(() =>
      expect(localStorage.getItem("kestran.installPath")).toBe(
        "/home/p/.local/share/KESTRANLauncher/Client",
      ),
    );
    expect(screen.getByTestId("install-folder")).toHaveTextContent(
      "/home/p/.local/share/KESTRANLauncher/Client",
    );
  });

  it("re-checks the status after a folder choice", async () => {
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      "plugin:dialog|open": "/mnt/games",
      check_game_status: ({ installPath }: Record<string, unknown>) => ({
        ...status(installPath === "/mnt/games", "1.2.0"),
        installPath,
      }),
    });
    await renderRoot();
    await waitFor(() => expect(button()).toHaveTextContent("УСТАНОВИТЬ"));
    fireEvent.click(screen.getByRole("button", { name: "Выбрать папку установки" }));
    await waitFor(() => expect(button()).toHaveTextContent("ИГРАТЬ"));
    expect(localStorage.getItem("kestran.installPath")).toBe("/mnt/games");
    expect(shell.invoke).toHaveBeenCalledWith("check_game_status", {
      installPath: "/mnt/games",
      executableRelPath: EXE,
    });
  });
});

describe("without a manifest", () => {
  it.each([
    [false, "УСТАНОВИТЬ", true],
    [true, "ИГРАТЬ", false],
  ])("installed %s: %s, disabled %s, with the notice", async (found, label, disabled) => {
    installShellStub({
      fetch_manifest: () => {
        throw "manifest HTTP 502 Bad Gateway";
      },
      fetch_directory_health: true,
      check_game_status: status(found, "1.2.0"),
    });
    await renderRoot();
    await screen.findByText(/Установка и обновление недоступны/);
    await waitFor(() => expect(button()).toHaveTextContent(label));
    expect(button().disabled).toBe(disabled);
  });
});

describe("maintenance", () => {
  it("wins over a running game and shows the trimmed message", async () => {
    const shell = installShellStub({
      fetch_manifest: manifest({ maintenance: { active: true, message: "  Работы до 18:00 " } }),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.2.0"),
    });
    await renderRoot();
    await waitFor(() => expect(button()).toHaveTextContent("ТЕХРАБОТЫ"));
    act(() => shell.emit("game-launched", null));
    expect(button()).toHaveTextContent("ТЕХРАБОТЫ");
    expect(button()).toBeDisabled();
    expect(screen.getByText("Работы до 18:00")).toBeInTheDocument();
  });
});

describe("play", () => {
  it.each([
    ["no stored token", null],
    ["a stored token the service refuses", "rt-dead"],
  ])("sends a signed-out player to PROFILE and starts nothing (%s)", async (_, stored) => {
    fake.refreshAuthSession.mockRejectedValue(new Error("Invalid Refresh Token"));
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.2.0"),
      get_stored_auth_token: stored,
    });
    await renderRoot();
    await ready("ИГРАТЬ");
    fireEvent.click(button());
    await screen.findByLabelText("Email");
    expect(tab("PROFILE")).toHaveAttribute("aria-current", "page");
    expect(fake.createLaunchExchange).not.toHaveBeenCalled();
    expect(shell.invoke).not.toHaveBeenCalledWith("launch_game", expect.anything());
  });

  it("on a fresh start signs in from the stored token and launches with a fresh v4 state and the exchange code; RUNNING until the game ends", async () => {
    fake.refreshAuthSession.mockResolvedValue({
      access_token: "at-1",
      refresh_token: "rt-1",
      user: { email: "player@example.test", email_confirmed_at: "x" },
    });
    fake.fetchProfile.mockResolvedValue(null);
    fake.createLaunchExchange.mockResolvedValue("xc-123");
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.2.0"),
      get_stored_auth_token: "rt-1",
      launch_game: null,
    });
    await renderRoot();
    await waitFor(() => expect(button()).toHaveTextContent("ИГРАТЬ"));
    // No access token yet: the first press renews the stored one rather than asking for it.
    fireEvent.click(button());
    await waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("launch_game", expect.anything()),
    );
    const [, args] = shell.invoke.mock.calls.find((c) => c[0] === "launch_game")!;
    const state = fake.createLaunchExchange.mock.calls[0]![1] as string;
    expect(fake.refreshAuthSession).toHaveBeenCalledWith("rt-1");
    expect(tab("GAME")).toHaveAttribute("aria-current", "page");
    expect(fake.createLaunchExchange).toHaveBeenCalledWith("at-1", state);
    expect(state).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(args).toEqual({
      installPath: FOLDER,
      exchangeCode: "xc-123",
      stateNonce: state,
      serverIp: null,
      directoryUrl: "http://127.0.0.1:8080",
      executableRelPath: EXE,
      hideWindow: true,
    });
    act(() => shell.emit("game-launched", null));
    expect(button()).toHaveTextContent("ИГРА ЗАПУЩЕНА…");
    expect(button()).toBeDisabled();
    act(() => shell.emit("game-terminated", { exit_code: 3 }));
    expect(button()).toHaveTextContent("ИГРАТЬ");
    fireEvent.click(button());
    await waitFor(() => expect(fake.createLaunchExchange).toHaveBeenCalledTimes(2));
    expect(fake.createLaunchExchange.mock.calls[1]![1]).not.toBe(state);
    // The session of the first press is kept for the page's life.
    expect(fake.refreshAuthSession).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, true],
    ["true", true],
    ["", true],
    ["false", false],
  ])(
    "asks the launch to hide the window by the settings switch (%j stored)",
    async (stored, hide) => {
      if (stored !== null) localStorage.setItem("kestran.hideOnPlay", stored);
      fake.refreshAuthSession.mockResolvedValue({
        access_token: "at",
        refresh_token: "rt",
        user: {},
      });
      fake.createLaunchExchange.mockResolvedValue("xc");
      const shell = installShellStub({
        fetch_manifest: manifest(),
        set_maintenance_flag: null,
        fetch_directory_health: true,
        check_game_status: status(true, "1.2.0"),
        get_stored_auth_token: "rt",
        launch_game: null,
      });
      await renderRoot();
      await ready("ИГРАТЬ");
      fireEvent.click(button());
      await waitFor(() =>
        expect(shell.invoke).toHaveBeenCalledWith(
          "launch_game",
          expect.objectContaining({ hideWindow: hide }),
        ),
      );
    },
  );

  it("launches at the first PLAY after the wizard's replay reloaded the page", async () => {
    fake.refreshAuthSession.mockResolvedValue({
      access_token: "at-2",
      refresh_token: "rt-2",
      user: { email: "player@example.test", email_confirmed_at: "x" },
    });
    fake.fetchProfile.mockResolvedValue(null);
    fake.createLaunchExchange.mockResolvedValue("xc-2");
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload });
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.2.0"),
      get_stored_auth_token: "rt-2",
      store_auth_token: null,
      detect_legacy_launcher: { found_count: 0, detail: "" },
      launch_game: null,
    });
    const first = await renderRoot();
    fireEvent.click(tab("PROFILE"));
    await screen.findByTestId("profile-card");
    fireEvent.click(tab("SETTINGS"));
    fireEvent.click(screen.getByRole("button", { name: /Показать приветствие мастера снова/ }));
    expect(reload).toHaveBeenCalledTimes(1);
    // The reload: a new page over the same storage, with the wizard due again.
    first.unmount();
    vi.unstubAllGlobals();
    await renderRoot();
    fireEvent.click(await screen.findByRole("button", { name: "Начать" }));
    fireEvent.click(await screen.findByRole("button", { name: "Продолжить" }, { timeout: 3000 }));
    await ready("ИГРАТЬ");
    fireEvent.click(button());
    await waitFor(() =>
      expect(shell.invoke).toHaveBeenCalledWith("launch_game", expect.anything()),
    );
    expect(fake.createLaunchExchange).toHaveBeenCalledWith("at-2", expect.any(String));
    expect(tab("GAME")).toHaveAttribute("aria-current", "page");
  });

  it("keeps PLAY and launches nothing when the exchange fails", async () => {
    fake.refreshAuthSession.mockResolvedValue({
      access_token: "at",
      refresh_token: "rt",
      user: {},
    });
    fake.fetchProfile.mockResolvedValue(null);
    fake.createLaunchExchange.mockRejectedValue(new Error("exchange create failed: 401 {}"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = installShellStub({
      fetch_manifest: manifest(),
      set_maintenance_flag: null,
      fetch_directory_health: true,
      check_game_status: status(true, "1.2.0"),
      get_stored_auth_token: "rt",
      launch_game: null,
    });
    await renderRoot();
    fireEvent.click(tab("PROFILE"));
    await screen.findByTestId("profile-card");
    fireEvent.click(tab("GAME"));
    await ready("ИГРАТЬ");
    fireEvent.click(button());
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(button()).toHaveTextContent("ИГРАТЬ");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(shell.invoke).not.toHaveBeenCalledWith("launch_game", expect.anything());
  });
});

describe("web mode", () => {
  it("shows INSTALL and the install error Desktop-only: install_game", async () => {
    localStorage.clear();
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        if (String(url).includes("launcher-manifest"))
          return new Response(JSON.stringify(manifest()));
        throw new TypeError("offline");
      }),
    );
    await renderRoot();
    await waitFor(() => expect(button()).toBeEnabled());
    expect(button()).toHaveTextContent("УСТАНОВИТЬ");
    expect(localStorage.getItem("kestran.installPath")).toBe(
      "C:\\Program Files\\KESTRANLauncher\\Client",
    );
    fireEvent.click(button());
    expect(await screen.findByRole("alert")).toHaveTextContent("Desktop-only: install_game");
  });
});
