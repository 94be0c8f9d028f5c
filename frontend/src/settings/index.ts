export { hashesUrlFor } from "./hashesUrl";
export { readHideOnPlay } from "./hideOnPlay";
export { SettingsPanel, type SettingsPanelProps } from "./SettingsPanel";
