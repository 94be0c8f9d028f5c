/** "v1.2" -> "1.2.0"; three dot-separated parts, padded with "0" or cut; "0.0.0" when none. */
export function normalizeVersion(text: string): string {
  const bare = text.trim().replace(/^[vV]/, "");
  const parts = bare.split(".").filter((part) => part !== "");
  if (parts.length === 0) return "0.0.0";
  while (parts.length < 3) parts.push("0");
  return parts.slice(0, 3).join(".");
}
