import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_HASH_LIST_URL } from "../config";
import { LocaleProvider } from "../i18n";
import type { LauncherManifest } from "../native/types";
import { installShellStub } from "../test/shellStub";
import { untilReal } from "../test/realWait";
import { LauncherUpdateProvider, type UpdaterBinding } from "../update/LauncherUpdateProvider";
import { useLauncherUpdate } from "../update/updateContext";
import { hashesUrlFor } from "./hashesUrl";
import { SettingsPanel, type SettingsPanelProps } from "./SettingsPanel";

const manifestWith = (url?: string): LauncherManifest =>
  ({
    launcher: { version: "0.1.4", min_required_version: "0.1.0", download_url: "" },
    game: url === undefined ? null : { manifest_hashes_url: url },
  }) as unknown as LauncherManifest;

function UiProbe() {
  const { ui } = useLauncherUpdate();
  return <output data-testid="ui">{ui}</output>;
}

function renderPanel(
  props: Partial<SettingsPanelProps> = {},
  check: UpdaterBinding["check"] = async () => null,
) {
  const all: SettingsPanelProps = {
    installPath: "/games/kestran",
    local: null,
    manifest: null,
    downloading: false,
    onPickFolder: () => {},
    ...props,
  };
  return render(
    <LocaleProvider>
      <LauncherUpdateProvider loadUpdater={async () => ({ check })}>
        <SettingsPanel {...all} />
        <UiProbe />
      </LauncherUpdateProvider>
    </LocaleProvider>,
  );
}

const button = (name: string) => screen.getByRole("button", { name });

beforeEach(() => localStorage.setItem("kestran.lang", "en"));

describe("hashesUrlFor", () => {
  it.each([
    ["no manifest", null, DEFAULT_HASH_LIST_URL],
    ["no game section", manifestWith(), DEFAULT_HASH_LIST_URL],
    ["a blank url", manifestWith("   "), DEFAULT_HASH_LIST_URL],
    [
      "a url with blanks around it",
      manifestWith("  https://h/files.json \n"),
      "https://h/files.json",
    ],
  ])("%s", (_name, manifest, expected) => {
    expect(hashesUrlFor(manifest)).toBe(expected);
  });
});

describe("SettingsPanel in the shell", () => {
  let shell: ReturnType<typeof installShellStub>;
  let autostart: boolean;
  beforeEach(() => {
    autostart = true;
    shell = installShellStub({
      "plugin:autostart|is_enabled": () => autostart,
      "plugin:autostart|enable": () => {
        autostart = true;
        return null;
      },
      "plugin:autostart|disable": () => {
        autostart = false;
        return null;
      },
      verify_installed_game: ({ installPath }: Record<string, unknown>) =>
        installPath === "/broken"
          ? { ok: false, failedFiles: ["a.pak", "b.pak"], checked: 100 }
          : { ok: true, failedFiles: [], checked: 100 },
      pause_download: null,
    });
  });

  it("shows the folder and version, or dashes", () => {
    renderPanel({ installPath: "", local: null });
    expect(screen.getByText("Game path").nextSibling).toHaveTextContent("—");
    expect(screen.getByText("Version").nextSibling).toHaveTextContent("—");
  });

  it("verifies with the manifest's hash list and reports counts", async () => {
    const { rerender } = renderPanel({ manifest: manifestWith(" https://h/x.json ") });
    fireEvent.click(button("Verify file integrity"));
    await screen.findByText("Integrity OK (100 files).");
    expect(shell.invoke).toHaveBeenCalledWith("verify_installed_game", {
      installPath: "/games/kestran",
      manifestHashesUrl: "https://h/x.json",
    });
    rerender(
      <LocaleProvider>
        <LauncherUpdateProvider loadUpdater={async () => ({ check: async () => null })}>
          <SettingsPanel
            installPath="/broken"
            local={null}
            manifest={null}
            downloading={false}
            onPickFolder={() => {}}
          />
        </LauncherUpdateProvider>
      </LocaleProvider>,
    );
    fireEvent.click(button("Verify file integrity"));
    await screen.findByText("Mismatched files: 2.");
  });

  it("asks for a folder first and calls nothing without one", () => {
    renderPanel({ installPath: "" });
    fireEvent.click(button("Verify file integrity"));
    expect(screen.getByText("Choose the game install folder first.")).toBeInTheDocument();
    expect(shell.invoke).not.toHaveBeenCalledWith("verify_installed_game", expect.anything());
  });

  it("shows a failing check's text as it came", async () => {
    shell.invoke.mockImplementation(async (name: string) => {
      if (name === "verify_installed_game") throw "hashes HTTP 404 Not Found";
      return null;
    });
    renderPanel();
    fireEvent.click(button("Verify file integrity"));
    await screen.findByText("hashes HTTP 404 Not Found");
  });

  it("switches autostart by its own state, and keeps it when the call fails", async () => {
    renderPanel();
    const box = () => screen.getByRole("checkbox", { name: "Launch launcher on Windows startup" });
    await untilReal(() => (box() as HTMLInputElement).checked);
    fireEvent.click(box());
    await untilReal(() => !(box() as HTMLInputElement).checked);
    expect(shell.invoke).toHaveBeenCalledWith("plugin:autostart|disable", {});
    shell.invoke.mockImplementation(async () => {
      throw "Command plugin:autostart|enable not allowed by ACL";
    });
    fireEvent.click(box());
    await act(async () => {});
    expect((box() as HTMLInputElement).checked).toBe(false);
  });

  it.each([
    [null, true],
    ["", true],
    ["true", true],
    ["0", true],
    ["false", false],
  ])("reads hide-on-play %j as %s and stores a change", (stored, checked) => {
    if (stored !== null) localStorage.setItem("kestran.hideOnPlay", stored);
    renderPanel();
    const box = screen.getByRole("checkbox", { name: "Minimize when the game starts" });
    expect((box as HTMLInputElement).checked).toBe(checked);
    fireEvent.click(box);
    expect(localStorage.getItem("kestran.hideOnPlay")).toBe(checked ? "false" : "true");
  });

  it("offers pause and resume only while downloading", async () => {
    const { unmount } = renderPanel({ downloading: false });
    expect(screen.queryByRole("button", { name: "Pause" })).toBeNull();
    unmount();
    renderPanel({ downloading: true });
    fireEvent.click(button("Pause"));
    fireEvent.click(button("Resume")); // not answered by the stand-in: the failure is swallowed
    const names = () => shell.invoke.mock.calls.map(([name]) => name);
    await untilReal(() => names().includes("resume_download"));
    expect(names()).toContain("pause_download");
  });

  it.each([
    ["a name-resolution failure", "Could Not Resolve host", /Update server unreachable/],
    ["a missing feed", "update feed HTTP 404 Not Found", /is not on the CDN yet/],
    ["both", "could not resolve; 404", /Update server unreachable/],
    ["anything else", "update feed: missing platforms", /^update feed: missing platforms$/],
  ])("update check: %s", async (_name, error, shown) => {
    let fail = false;
    renderPanel({}, async () => {
      if (fail) throw new Error(error);
      return null;
    });
    await act(async () => {});
    fail = true;
    fireEvent.click(button("Check for launcher updates"));
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });

  it("update check: up to date, or the dialog when one is offered", async () => {
    let offer = false;
    const update = {
      version: "0.1.5",
      currentVersion: "0.1.4",
      download: async () => {},
      install: async () => {},
      close: async () => {},
    };
    renderPanel({}, async () => (offer ? update : null));
    await act(async () => {});
    fireEvent.click(button("Check for launcher updates"));
    await screen.findByText("Launcher is up to date");
    offer = true;
    fireEvent.click(button("Check for launcher updates"));
    await untilReal(() => screen.getByTestId("ui").textContent === "modal");
    expect(screen.queryByText("Launcher is up to date")).toBeNull();
  });

  it("disables the update button while a check runs", async () => {
    let release!: () => void;
    renderPanel({}, () => new Promise((done) => (release = () => done(null))));
    await untilReal(() => (button("Check for launcher updates") as HTMLButtonElement).disabled);
    release();
    await untilReal(() => !(button("Check for launcher updates") as HTMLButtonElement).disabled);
  });
});

describe("SettingsPanel replay and web mode", () => {
  const reload = vi.fn();
  beforeEach(() => {
    vi.stubGlobal("location", { ...window.location, reload });
  });
  afterEach(() => reload.mockReset());

  it("forgets the finished wizard, keeps the clean-up record and reloads", () => {
    localStorage.setItem("kestran.migrationWizardCompletedVersion", "0.1.4");
    localStorage.setItem("kestran.legacyCleanup", '{"version":"0.1.4","status":"done"}');
    renderPanel();
    fireEvent.click(
      button("Show the welcome screens again (Uninstall only if the last attempt failed)"),
    );
    expect(localStorage.getItem("kestran.migrationWizardCompletedVersion")).toBeNull();
    expect(localStorage.getItem("kestran.legacyCleanup")).not.toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("in web mode: no autostart row, desktop-only verify, always up to date", async () => {
    renderPanel();
    expect(screen.queryByText("Launch launcher on Windows startup")).toBeNull();
    fireEvent.click(button("Verify file integrity"));
    await screen.findByText("Desktop-only: verify_installed_game");
    fireEvent.click(button("Check for launcher updates"));
    await screen.findByText("Launcher is up to date");
  });
});
