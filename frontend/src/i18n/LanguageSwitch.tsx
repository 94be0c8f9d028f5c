import type { Lang } from "./texts";
import { useLocale } from "./localeContext";

export function LanguageSwitch({ className = "" }: { className?: string }) {
  const { lang, setLang } = useLocale();
  const choice = (code: Lang, label: string) => (
    <button
      type="button"
      aria-pressed={lang === code}
      onClick={() => setLang(code)}
      className={lang === code ? "text-kestran-neon" : "text-kestran-muted hover:text-kestran-text"}
    >
      {label}
    </button>
  );
  return (
    <div
      role="group"
      aria-label="Language"
      className={`flex items-center gap-1 text-xs font-medium ${className}`}
    >
      {choice("ru", "RU")}
      <span className="text-kestran-muted">|</span>
      {choice("en", "EN")}
    </div>
  );
}
