import { useState, type FormEvent } from "react";
import type { Session } from "@supabase/supabase-js";
import { errorText } from "../app/errorText";
import { FORGOT_PASSWORD_URL } from "../config";
import { useLocale } from "../i18n/localeContext";
import { openExternal } from "../native/plugins";
import { backend } from "./backend";
import { canSubmit, previousStep, type SignInStep } from "./signInSteps";

export interface SignedInSession {
  accessToken: string;
  refreshToken: string;
  email: string;
}

const fieldClass =
  "w-full rounded border border-kestran-border bg-kestran-bg px-3 py-2 text-sm outline-none focus:border-kestran-neon";

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label className="flex flex-col gap-1">
      <span className="text-xs text-kestran-muted">{label}</span>
      {children}
    </label>
  );
}

function NotConfiguredNotice() {
  const code = "rounded bg-black/30 px-1 font-mono";
  return (
    <div
      role="note"
      className="max-w-[24rem] rounded border border-[#f59e0b]/40 bg-[#f59e0b]/10 p-4 text-sm text-[#fef3c7]"
    >
      Лаунчер собран без ключей Supabase. Нужен release build с файлом{" "}
      <code className={`${code} text-kestran-gold`}>.env</code> (см.{" "}
      <code className={code}>scripts/build-release</code>).
    </div>
  );
}

export function SignInForm({ onSignedIn }: { onSignedIn: (session: SignedInSession) => void }) {
  const { s } = useLocale();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [code, setCode] = useState("");
  const [step, setStep] = useState<SignInStep>("email");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  if (!backend.configured) return <NotConfiguredNotice />;

  const allowed = canSubmit(step, { email, password, code }, busy);

  const finish = (session: Session) =>
    onSignedIn({
      accessToken: session.access_token,
      refreshToken: session.refresh_token,
      email: session.user?.email || email,
    });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!allowed) return;
    setError(null);
    setBusy(true);
    try {
      if (step === "email") {
        setStep("password");
      } else if (step === "password") {
        const session = await backend.passwordSignIn(email, password);
        if (!session) throw new Error("no session");
        // The service has already mailed the code; the launcher does not ask for another.
        if (!session.user?.email_confirmed_at) setStep("otp");
        else finish(session);
      } else {
        const session = await backend.verifyEmailCode(email, code);
        if (!session) throw new Error("otp failed");
        finish(session);
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const submitLabel = step === "email" ? s.next : step === "password" ? s.signIn : s.confirm;
  const toggleLabel = showPassword ? s.hidePassword : s.showPassword;

  return (
    <form
      onSubmit={(e) => void submit(e)}
      noValidate
      className="flex w-full max-w-[24rem] flex-col gap-4 rounded-xl border border-kestran-border bg-kestran-panel p-6"
    >
      <h2 className="text-center text-sm font-semibold tracking-wide text-kestran-gold">
        Ostrandel
      </h2>
      {step === "email" && (
        <Field label={s.email}>
          <input
            type="email"
            name="email"
            autoComplete="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            className={fieldClass}
          />
        </Field>
      )}
      {step === "password" && (
        <>
          <Field label={s.password}>
            <span className="relative">
              <input
                type={showPassword ? "text" : "password"}
                name="password"
                autoComplete="current-password"
                // The field replaces the one typed into: without focus the first keys go nowhere.
                autoFocus
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                className={`${fieldClass} pr-20`}
              />
              <button
                type="button"
                title={toggleLabel}
                onClick={() => setShowPassword((v) => !v)}
                className="absolute inset-y-0 right-2 text-xs text-kestran-muted hover:text-kestran-text"
              >
                {toggleLabel}
              </button>
            </span>
          </Field>
          <button
            type="button"
            onClick={() => {
              openExternal(FORGOT_PASSWORD_URL).catch((err: unknown) =>
                console.error("[SignInForm]", err),
              );
            }}
            className="self-start text-xs text-kestran-neon hover:underline"
          >
            {s.forgotPassword}
          </button>
        </>
      )}
      {step === "otp" && (
        <Field label={s.otp}>
          <input
            type="text"
            name="otp"
            autoComplete="one-time-code"
            maxLength={10}
            value={code}
            onChange={(e) => setCode(e.target.value)}
            className={fieldClass}
          />
        </Field>
      )}
      {error !== null && (
        <p role="alert" className="text-xs text-[#f87171]">
          {error}
        </p>
      )}
      <button
        type="submit"
        disabled={!allowed}
        className="w-full rounded bg-kestran-gold/90 py-2 text-sm font-bold text-black hover:bg-kestran-gold disabled:opacity-60"
      >
        {submitLabel}
      </button>
      {step !== "email" && (
        <button
          type="button"
          onClick={() => setStep(previousStep(step))}
          className="w-full text-xs text-kestran-muted hover:text-kestran-text"
        >
          {s.back}
        </button>
      )}
    </form>
  );
}
