/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_LAUNCHER_MANIFEST_URL?: string;
  readonly VITE_BACKEND_BASE_URL?: string;
  readonly VITE_BACKEND_ANON_KEY?: string;
  readonly VITE_DEFAULT_DIRECTORY_URL?: string;
  readonly VITE_DIRECTORY_URL?: string;
  readonly VITE_COMPANION_CHAT_URL?: string;
  readonly VITE_MAKER_SITE_URL?: string;
  readonly VITE_NEWS_SITE_HOST?: string;
  readonly VITE_UPDATE_FEED_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
