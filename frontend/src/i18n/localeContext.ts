import { createContext, useContext } from "react";
import type { Lang, Texts } from "./texts";

export interface LocaleValue {
  lang: Lang;
  /** Throws, leaving the language as it was, when the choice cannot be stored. */
  setLang: (lang: Lang) => void;
  s: Texts;
}

export const LocaleContext = createContext<LocaleValue | null>(null);

export function useLocale(): LocaleValue {
  const value = useContext(LocaleContext);
  if (!value) throw new Error("LocaleProvider missing");
  return value;
}
