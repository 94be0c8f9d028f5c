import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { BACKEND_ANON_KEY, BACKEND_BASE_URL } from "../config";

export const NOT_CONFIGURED = "Supabase env not configured";

export interface PlayerProfile {
  shortId?: string;
  crystalsPaid?: number;
  crystalsFree?: number;
}

export interface BackendSettings {
  baseUrl: string;
  anonKey: string;
}

export interface Backend {
  configured: boolean;
  passwordSignIn(email: string, password: string): Promise<Session | null>;
  verifyEmailCode(email: string, code: string): Promise<Session | null>;
  refreshAuthSession(refreshToken: string): Promise<Session | null>;
  createLaunchExchange(accessToken: string, state: string): Promise<string>;
  fetchProfile(accessToken: string): Promise<PlayerProfile | null>;
}

function functionUrl(baseUrl: string, path: string): string {
  const base = baseUrl.endsWith("/") ? baseUrl.slice(0, -1) : baseUrl;
  return `${base}/functions/v1/${path}`;
}

function makeAuthClient({ baseUrl, anonKey }: BackendSettings): SupabaseClient | null {
  if (anonKey === "") return null;
  try {
    return createClient(baseUrl, anonKey, {
      auth: {
        // Inside the shell the refresh token belongs in the system credential store; the
        // library's own copy in web storage would outlive sign-out in the clear. Renewal is
        // ours too, so the token in the store is always the one the service still accepts.
        persistSession: false,
        autoRefreshToken: false,
        detectSessionInUrl: false,
      },
      // Looked up per request, so a test's fetch stand-in is the one used.
      global: { fetch: (...args: Parameters<typeof fetch>) => fetch(...args) },
    });
  } catch {
    // A malformed address in the build leaves the service unconfigured instead of a blank page.
    return null;
  }
}

export function createBackend(settings: BackendSettings): Backend {
  const authClient = makeAuthClient(settings);
  const need = (): SupabaseClient => {
    if (!authClient) throw new Error(NOT_CONFIGURED);
    return authClient;
  };

  return {
    configured: authClient !== null,

    async passwordSignIn(email, password) {
      const { data, error } = await need().auth.signInWithPassword({ email, password });
      if (error) throw new Error(error.message);
      return data.session;
    },

    async verifyEmailCode(email, code) {
      const { data, error } = await need().auth.verifyOtp({ email, token: code, type: "email" });
      if (error) throw new Error(error.message);
      return data.session;
    },

    async refreshAuthSession(refreshToken) {
      const { data, error } = await need().auth.refreshSession({ refresh_token: refreshToken });
      if (error) throw new Error(error.message);
      return data.session;
    },

    async createLaunchExchange(accessToken, state) {
      need();
      const res = await fetch(functionUrl(settings.baseUrl, "auth-launcher-exchange"), {
        method: "POST",
        headers: {
          Authorization: `Bearer ${accessToken}`,
          "Content-Type": "application/json",
          apikey: settings.anonKey,
        },
        body: JSON.stringify({ action: "create", platform: "kestran_launcher", state }),
      });
      if (!res.ok) throw new Error(`exchange create failed: ${res.status} ${await res.text()}`);
      const body = (await res.json()) as { exchange_code?: unknown } | null;
      const code = body?.exchange_code;
      if (!code) throw new Error("missing exchange_code");
      return String(code);
    },

    async fetchProfile(accessToken) {
      if (!authClient) return null;
      try {
        const res = await fetch(functionUrl(settings.baseUrl, "kestran-rest/profiles"), {
          headers: {
            Authorization: `Bearer ${accessToken}`,
            apikey: settings.anonKey,
            Accept: "application/json",
          },
        });
        if (!res.ok) return null;
        const body = (await res.json()) as {
          ok?: unknown;
          profile?: { short_id?: unknown; paid_shards?: unknown; free_shards?: unknown };
        } | null;
        if (body?.ok !== true || body.profile == null) return null;
        const { short_id, paid_shards, free_shards } = body.profile;
        const profile: PlayerProfile = {};
        if (short_id != null) profile.shortId = String(short_id);
        if (typeof paid_shards === "number") profile.crystalsPaid = paid_shards;
        if (typeof free_shards === "number") profile.crystalsFree = free_shards;
        return profile;
      } catch {
        return null;
      }
    },
  };
}

/** The build's own service, made once when the page loads. */
export const backend: Backend = createBackend({
  baseUrl: BACKEND_BASE_URL,
  anonKey: BACKEND_ANON_KEY,
});
