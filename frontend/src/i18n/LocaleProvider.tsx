import { useCallback, useMemo, useState, type ReactNode } from "react";
import { STORAGE_KEYS } from "../native/storageKeys";
import { LocaleContext, type LocaleValue } from "./localeContext";
import { TEXTS, type Lang } from "./texts";

// Only the exact stored codes count; anything else, or unreadable storage, means Russian.
export function readStoredLang(): Lang {
  try {
    return localStorage.getItem(STORAGE_KEYS.lang) === "en" ? "en" : "ru";
  } catch {
    return "ru";
  }
}

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [lang, setCurrent] = useState<Lang>(readStoredLang);

  const setLang = useCallback((next: Lang) => {
    // Written first, so a refused write leaves the screen in the language that is stored.
    localStorage.setItem(STORAGE_KEYS.lang, next);
    setCurrent(next);
  }, []);

  const value = useMemo<LocaleValue>(() => ({ lang, setLang, s: TEXTS[lang] }), [lang, setLang]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}
