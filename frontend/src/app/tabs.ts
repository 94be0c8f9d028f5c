import type { Texts } from "../i18n/texts";

export const TAB_IDS = ["HOME", "GAME", "NOVIRA", "PROFILE", "SETTINGS"] as const;
export type TabId = (typeof TAB_IDS)[number];

export const TAB_LABEL_KEYS = {
  HOME: "navHome",
  GAME: "navGame",
  NOVIRA: "navNovira",
  PROFILE: "navProfile",
  SETTINGS: "navSettings",
} as const satisfies Record<TabId, keyof Texts>;
