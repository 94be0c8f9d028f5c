import { useEffect, useState } from "react";
import { checkServerHealth, directoryBaseUrl } from "./serverStatus";

const HEALTH_POLL_MS = 60_000;

/** The last finished check, or null before the first one. */
export function useHealthPolling(): boolean | null {
  const [health, setHealth] = useState<boolean | null>(null);

  useEffect(() => {
    let live = true;
    const check = () => {
      const base = directoryBaseUrl();
      if (base === "") {
        setHealth(null);
        return;
      }
      // Checks are not serialised: each stores its answer when it arrives.
      checkServerHealth(base).then((ok) => {
        if (live) setHealth(ok);
      });
    };
    check();
    const timer = setInterval(check, HEALTH_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  return health;
}
