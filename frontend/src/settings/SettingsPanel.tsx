import { useEffect, useState, type ReactNode } from "react";
import { errorText } from "../app/errorText";
import { useLocale } from "../i18n";
import { isDesktopShell } from "../native/bridge";
import { pauseDownload, resumeDownload, verifyInstalledGame } from "../native/commands";
import type { GameInstallStatus, LauncherManifest } from "../native/types";
import { classifyUpdaterError } from "../update/classifyUpdaterError";
import { useLauncherUpdate } from "../update/updateContext";
import { replayMigrationWizard } from "../wizard/migrationRecord";
import { hashesUrlFor } from "./hashesUrl";
import { readHideOnPlay, storeHideOnPlay } from "./hideOnPlay";

export interface SettingsPanelProps {
  installPath: string;
  local: GameInstallStatus | null;
  manifest: LauncherManifest | null;
  downloading: boolean;
  onPickFolder: () => void;
}

function InfoRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-center justify-between gap-4 border-b border-kestran-border/50 pb-2">
      <span className="text-kestran-muted">{label}</span>
      <span className="max-w-[55%] truncate text-kestran-text" title={value}>
        {value}
      </span>
    </div>
  );
}

function SwitchRow({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="flex cursor-pointer items-center justify-between gap-4">
      <span className="text-kestran-muted">{label}</span>
      <input
        type="checkbox"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
        className="h-4 w-4 accent-kestran-neon"
      />
    </label>
  );
}

function Note({ children }: { children: ReactNode }) {
  return <p className="text-xs text-kestran-muted">{children}</p>;
}

async function loadAutostart() {
  return import("../shell/autostart");
}

export function SettingsPanel({
  installPath,
  local,
  manifest,
  downloading,
  onPickFolder,
}: SettingsPanelProps) {
  const { s } = useLocale();
  const { refreshCheck, openModal, checking } = useLauncherUpdate();
  const shell = isDesktopShell();
  const [autostart, setAutostart] = useState(false);
  const [hideOnPlay, setHideOnPlay] = useState(readHideOnPlay);
  const [verifyMessage, setVerifyMessage] = useState<string | null>(null);
  const [updateMessage, setUpdateMessage] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    loadAutostart()
      .then((binding) => binding.isEnabled())
      .then(
        (enabled) => live && setAutostart(enabled === true),
        () => live && setAutostart(false),
      );
    return () => {
      live = false;
    };
  }, []);

  const toggleAutostart = async () => {
    try {
      const binding = await loadAutostart();
      // The panel's own state decides, not the box's new mark.
      if (autostart) {
        await binding.disable();
        setAutostart(false);
      } else {
        await binding.enable();
        setAutostart(true);
      }
    } catch {
      // The box stays as it was.
    }
  };

  const changeHideOnPlay = (on: boolean) => {
    setHideOnPlay(on);
    storeHideOnPlay(on);
  };

  const verify = async () => {
    setVerifyMessage(null);
    if (installPath === "") {
      setVerifyMessage(s.settingsVerifyNoPath);
      return;
    }
    try {
      const result = await verifyInstalledGame(installPath, hashesUrlFor(manifest));
      setVerifyMessage(
        result.ok
          ? s.settingsVerifyOk(result.checked)
          : s.settingsVerifyFail(result.failedFiles?.length ?? 0),
      );
    } catch (err) {
      setVerifyMessage(errorText(err));
    }
  };

  const checkUpdate = async () => {
    setUpdateMessage(null);
    const { update, error } = await refreshCheck();
    if (error !== null) {
      const kind = classifyUpdaterError(error);
      setUpdateMessage(
        kind === "launcherUpdaterDns"
          ? s.launcherUpdaterDns
          : kind === "launcherUpdaterMissing"
            ? s.launcherUpdaterMissing
            : kind,
      );
    } else if (update) {
      openModal();
    } else {
      setUpdateMessage(s.launcherUpdaterCurrent);
    }
  };

  const replayWizard = () => {
    replayMigrationWizard();
    window.location.reload();
  };

  const plainButton = "w-full rounded border px-4 py-2 text-left";
  return (
    <div className="flex w-full max-w-md flex-col gap-4 text-sm">
      <InfoRow label={s.settingsGamePath} value={installPath === "" ? "—" : installPath} />
      <InfoRow label={s.settingsVersion} value={local?.localVersion ?? "—"} />
      <button
        type="button"
        onClick={onPickFolder}
        className={`${plainButton} border-kestran-border text-kestran-text hover:border-kestran-neon`}
      >
        {s.settingsChangeInstallFolder}
      </button>
      {shell && (
        <SwitchRow
          label={s.settingsAutostart}
          checked={autostart}
          onChange={() => void toggleAutostart()}
        />
      )}
      <SwitchRow label={s.settingsHideOnPlay} checked={hideOnPlay} onChange={changeHideOnPlay} />
      {downloading && (
        <div className="flex gap-2">
          <button
            type="button"
            onClick={() => void pauseDownload().catch(() => undefined)}
            className="flex-1 rounded border border-kestran-border px-4 py-2 text-kestran-text"
          >
            {s.pause}
          </button>
          <button
            type="button"
            onClick={() => void resumeDownload().catch(() => undefined)}
            className="flex-1 rounded border border-kestran-neon/50 px-4 py-2 text-kestran-text"
          >
            {s.resume}
          </button>
        </div>
      )}
      <button
        type="button"
        onClick={() => void verify()}
        className={`${plainButton} border-kestran-gold/40 text-kestran-gold`}
      >
        {s.settingsVerifyIntegrity}
      </button>
      {verifyMessage !== null && <Note>{verifyMessage}</Note>}
      <button
        type="button"
        onClick={() => void checkUpdate()}
        disabled={checking}
        className={`${plainButton} border-kestran-border text-kestran-text disabled:opacity-50`}
      >
        {s.launcherUpdaterCheck}
      </button>
      {updateMessage !== null && <Note>{updateMessage}</Note>}
      <button
        type="button"
        onClick={replayWizard}
        className={`${plainButton} border-kestran-border/60 text-kestran-muted hover:border-kestran-neon/40`}
      >
        {s.migrationReplayWizard}
      </button>
    </div>
  );
}
