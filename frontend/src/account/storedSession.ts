import type { Session } from "@supabase/supabase-js";
import { getStoredAuthToken, storeAuthToken } from "../native/commands";
import { backend } from "./backend";

/** The session renewed from the stored refresh token, or null when there is none to renew. */
export async function restoreStoredSession(): Promise<Session | null> {
  if (!backend.configured) return null;
  const stored = await getStoredAuthToken();
  if (!stored) return null;
  const session = await backend.refreshAuthSession(stored);
  if (!session) return null;
  // The service hands out a new refresh token and retires the old one; keep the live one,
  // or the next start would find only a dead token.
  if (session.refresh_token && session.refresh_token !== stored) {
    storeAuthToken(session.refresh_token).catch(() => {});
  }
  return session;
}
