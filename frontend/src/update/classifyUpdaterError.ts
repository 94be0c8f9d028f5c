import { UPDATE_CDN_HOST } from "../config";

export type UpdaterErrorClass = "launcherUpdaterDns" | "launcherUpdaterMissing";

const DNS_MARKS = ["не удается разрешить", "could not resolve", "name resolution"];
const MISSING_MARKS = ["403", "404", "forbidden"];

/** The text key for an unreachable or unpublished feed, or the message itself. */
export function classifyUpdaterError(
  message: string,
  cdnHost: string = UPDATE_CDN_HOST,
): UpdaterErrorClass | string {
  const lower = message.toLowerCase();
  const host = cdnHost.trim().toLowerCase();
  if ((host !== "" && lower.includes(host)) || DNS_MARKS.some((mark) => lower.includes(mark)))
    return "launcherUpdaterDns";
  if (MISSING_MARKS.some((mark) => lower.includes(mark))) return "launcherUpdaterMissing";
  return message;
}
