export { LanguageSwitch } from "./LanguageSwitch";
export { LocaleProvider } from "./LocaleProvider";
export { useLocale, type LocaleValue } from "./localeContext";
export { TEXTS, type Lang, type Texts } from "./texts";
