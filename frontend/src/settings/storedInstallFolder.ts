import { useCallback, useState } from "react";
import { pickInstallFolder } from "../native/plugins";
import { STORAGE_KEYS } from "../native/storageKeys";

// The install folder as stored, with the folder choice: what the SETTINGS tab needs of the
// GAME tab's state while that state does not live in App yet.
export function useStoredInstallFolder(): { installPath: string; onPickFolder: () => void } {
  const [installPath, setInstallPath] = useState(
    () => localStorage.getItem(STORAGE_KEYS.installPath) ?? "",
  );
  const onPickFolder = useCallback(() => {
    pickInstallFolder(installPath).then(
      (picked) => {
        if (picked === null) return;
        localStorage.setItem(STORAGE_KEYS.installPath, picked);
        setInstallPath(picked);
      },
      (err) => console.error("[Settings]", err),
    );
  }, [installPath]);
  return { installPath, onPickFolder };
}
