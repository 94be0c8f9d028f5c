import { describe, expect, it } from "vitest";
import { classifyUpdaterError } from "./classifyUpdaterError";
import { normalizeVersion } from "./normalizeVersion";

describe("normalizeVersion", () => {
  it.each([
    ["v1.2", "1.2.0"],
    ["V2", "2.0.0"],
    ["1.2.3.4", "1.2.3"],
    ["", "0.0.0"],
    ["   ", "0.0.0"],
    ["v", "0.0.0"],
    ["1..5", "1.5.0"],
    ["  0.1.4 ", "0.1.4"],
    ["vv1", "v1.0.0"],
    ["1.3-beta", "1.3-beta.0"],
  ])("%j -> %s", (text, expected) => {
    expect(normalizeVersion(text)).toBe(expected);
  });
});

describe("classifyUpdaterError", () => {
  it.each([
    ["Could Not Resolve host: cdn", "launcherUpdaterDns"],
    ["Temporary failure in NAME RESOLUTION", "launcherUpdaterDns"],
    ["Не удается разрешить имя", "launcherUpdaterDns"],
    [
      "error sending request for url (https://kestran-updates.objects.example.invalid/launcher/latest.json)",
      "launcherUpdaterDns",
    ],
    ["update feed HTTP 404 Not Found for url (https://h/x)", "launcherUpdaterMissing"],
    ["HTTP 403", "launcherUpdaterMissing"],
    ["Forbidden", "launcherUpdaterMissing"],
    ["could not resolve, then 404", "launcherUpdaterDns"],
    [
      "Update Signature: The Package does not match",
      "Update Signature: The Package does not match",
    ],
  ])("%j -> %s", (message, expected) => {
    expect(classifyUpdaterError(message)).toBe(expected);
  });

  it("looks for the configured CDN host only when one is set", () => {
    expect(classifyUpdaterError("timeout at cdn.maker.test", "CDN.maker.test")).toBe(
      "launcherUpdaterDns",
    );
    expect(classifyUpdaterError("timeout", "")).toBe("timeout");
  });
});
