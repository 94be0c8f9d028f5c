import { DEFAULT_HASH_LIST_URL } from "../config";
import type { LauncherManifest } from "../native/types";

/** The manifest's hash list, trimmed, or the built-in one when it names none. */
export function hashesUrlFor(manifest: LauncherManifest | null): string {
  const named = manifest?.game?.manifest_hashes_url;
  const trimmed = typeof named === "string" ? named.trim() : "";
  return trimmed === "" ? DEFAULT_HASH_LIST_URL : trimmed;
}
