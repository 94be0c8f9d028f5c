import { useCallback, useEffect, useState } from "react";
import { useLocale } from "../i18n/localeContext";
import { clearAuthToken, storeAuthToken } from "../native/commands";
import { backend } from "./backend";
import { SignInForm, type SignedInSession } from "./SignInForm";
import { restoreStoredSession } from "./storedSession";

export interface ProfilePanelProps {
  accessToken: string | null;
  email: string;
  onAccessToken: (token: string | null) => void;
  onEmail: (email: string) => void;
}

interface CardValues {
  paid?: number;
  free?: number;
  shortId?: string;
}

const shown = (value: number | undefined) => (value === undefined ? "—" : String(value));

export function ProfilePanel({ accessToken, email, onAccessToken, onEmail }: ProfilePanelProps) {
  const { s } = useLocale();
  const [checking, setChecking] = useState(true);
  const [card, setCard] = useState<CardValues>({});

  const loadProfile = useCallback(async (token: string) => {
    const profile = await backend.fetchProfile(token);
    if (profile)
      setCard({ paid: profile.crystalsPaid, free: profile.crystalsFree, shortId: profile.shortId });
  }, []);

  // Every time the tab opens: renew from the stored token, even over a live sign-in.
  useEffect(() => {
    let present = true;
    const restore = async () => {
      const session = await restoreStoredSession();
      if (!session || !present) return;
      onAccessToken(session.access_token);
      onEmail(session.user?.email ?? "");
      await loadProfile(session.access_token);
    };
    restore()
      .catch(() => {})
      .finally(() => {
        if (present) setChecking(false);
      });
    return () => {
      present = false;
    };
    // Runs per appearance of the panel, not per change of the callbacks.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onSignedIn = (session: SignedInSession) => {
    onAccessToken(session.accessToken);
    onEmail(session.email);
    const stored = session.refreshToken
      ? storeAuthToken(session.refreshToken)
      : Promise.resolve(null);
    // Without a stored token the player stays signed in for this page only, with no card.
    stored.then(() => loadProfile(session.accessToken)).catch(() => {});
  };

  const signOutPlayer = () => {
    clearAuthToken()
      .then(() => {
        onAccessToken(null);
        onEmail("");
        setCard({});
      })
      .catch(() => {});
  };

  if (checking) return <p className="text-sm text-kestran-muted">{s.profileCheckingSession}</p>;
  if (!accessToken) return <SignInForm onSignedIn={onSignedIn} />;

  return (
    <div
      data-testid="profile-card"
      className="flex w-full max-w-[24rem] flex-col gap-4 rounded-xl border border-kestran-border bg-kestran-panel p-6"
    >
      <div className="flex flex-col items-center gap-1">
        <div className="flex h-16 w-16 items-center justify-center rounded-full border border-kestran-neon/40 bg-kestran-bg text-2xl">
          ◈
        </div>
        <p data-testid="profile-email" className="text-sm">
          {email || s.profilePlayer}
        </p>
        {card.shortId !== undefined && (
          <p data-testid="profile-id" className="text-xs text-kestran-muted">
            ID {card.shortId}
          </p>
        )}
      </div>
      <div className="grid grid-cols-2 gap-3 text-center text-xs">
        <div className="rounded border border-kestran-border p-3">
          <p className="text-kestran-muted">{s.profileCrystalsPaid}</p>
          <p data-testid="crystals-paid" className="text-lg text-kestran-gold">
            {shown(card.paid)}
          </p>
        </div>
        <div className="rounded border border-kestran-border p-3">
          <p className="text-kestran-muted">{s.profileCrystalsFree}</p>
          <p data-testid="crystals-free" className="text-lg text-kestran-neon">
            {shown(card.free)}
          </p>
        </div>
      </div>
      <p className="text-center text-[10px] text-kestran-muted">{s.profilePlatformVantryNote}</p>
      <button
        type="button"
        onClick={signOutPlayer}
        className="w-full rounded border border-kestran-border py-2 text-xs hover:border-[#f87171]/60"
      >
        {s.profileSignOut}
      </button>
    </div>
  );
}
