// Settings of the build. Each can be overridden with the VITE_ variable named beside it when
// the front end is built; the defaults are reserved example hosts or 127.0.0.1, so a default
// build never talks to a real service. Keep them in step with cmake/settings.cmake.

const env = import.meta.env;

// An explicitly empty variable counts: it is how a build switches an address off.
function setting(value: string | undefined, fallback: string): string {
  return value ?? fallback;
}

/** Hosted service (sign-in, launch exchange, profile). VITE_BACKEND_BASE_URL */
export const BACKEND_BASE_URL = setting(
  env.VITE_BACKEND_BASE_URL,
  "https://project.example.invalid",
);

/** Public anonymous-role key of the hosted service; empty means not configured. VITE_BACKEND_ANON_KEY */
export const BACKEND_ANON_KEY = setting(env.VITE_BACKEND_ANON_KEY, "");

/** Manifest endpoint fetched by the page itself in web mode. VITE_LAUNCHER_MANIFEST_URL */
export const DEFAULT_MANIFEST_URL = setting(
  env.VITE_LAUNCHER_MANIFEST_URL,
  "https://project.example.invalid/functions/v1/launcher-manifest",
);

/** The game's directory server, the same value the native side falls back to. VITE_DEFAULT_DIRECTORY_URL */
export const DEFAULT_DIRECTORY_URL = setting(
  env.VITE_DEFAULT_DIRECTORY_URL,
  "http://127.0.0.1:8080",
);

/** Directory server the page checks and hands to the game. VITE_DIRECTORY_URL */
export const DIRECTORY_URL = setting(env.VITE_DIRECTORY_URL, DEFAULT_DIRECTORY_URL);

/** The companion's chat page (NOVIRA tab). VITE_COMPANION_CHAT_URL */
export const COMPANION_CHAT_URL = setting(
  env.VITE_COMPANION_CHAT_URL,
  "https://companion.example.invalid/chat",
);

/** The maker's web site (update dialog, wizard feedback link). VITE_MAKER_SITE_URL */
export const MAKER_SITE_URL = setting(env.VITE_MAKER_SITE_URL, "https://www.example.invalid");

/** The maker's page for resetting a password. VITE_FORGOT_PASSWORD_URL */
export const FORGOT_PASSWORD_URL = setting(
  env.VITE_FORGOT_PASSWORD_URL,
  "https://www.example.invalid/auth/forgot",
);

/** Host of the maker's public news site. VITE_NEWS_SITE_HOST */
export const NEWS_SITE_HOST = setting(env.VITE_NEWS_SITE_HOST, "news.example.invalid");
export const NEWS_SITE_ORIGIN = `https://${NEWS_SITE_HOST}`;

/** Launcher update feed, the same address the native updater reads. VITE_UPDATE_FEED_URL */
export const UPDATE_FEED_URL = setting(
  env.VITE_UPDATE_FEED_URL,
  "https://kestran-updates.objects.example.invalid/launcher/latest.json",
);

/** Host of the maker's own CDN, named in the updater's unreachable-server errors. VITE_UPDATE_CDN_HOST */
export const UPDATE_CDN_HOST = setting(env.VITE_UPDATE_CDN_HOST, "objects.example.invalid");

/** Hash list used when the manifest names none. VITE_DEFAULT_HASH_LIST_URL */
export const DEFAULT_HASH_LIST_URL = setting(
  env.VITE_DEFAULT_HASH_LIST_URL,
  "https://kestran-files.objects.example.invalid/Download-KESTRAN/files.sha256.json",
);

/** The storage bucket that serves the update feed: the first label of its host. */
export const UPDATE_FEED_BUCKET = firstHostLabel(UPDATE_FEED_URL);

/** Fixed by the Windows installer, not a build setting. */
export const DEFAULT_INSTALL_DIR = "C:\\Program Files\\KESTRANLauncher\\Client";

export const MAIN_WINDOW_LABEL = "main";

function firstHostLabel(url: string): string {
  try {
    return new URL(url).hostname.split(".")[0] ?? "";
  } catch {
    return "";
  }
}
