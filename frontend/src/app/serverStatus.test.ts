import { describe, expect, it, vi } from "vitest";
import { installShellStub } from "../test/shellStub";
import {
  checkServerHealth,
  deriveServerOnline,
  directoryBaseUrl,
  healthCheckUrl,
  type ServerStatusInput,
} from "./serverStatus";

const https = { protocol: "https:", hostname: "launcher.example.invalid" };
const httpElsewhere = { protocol: "http:", hostname: "launcher.example.invalid" };
const httpLocalhost = { protocol: "http:", hostname: "localhost" };
const httpLoopback = { protocol: "http:", hostname: "127.0.0.1" };
const proxied = "/api/catalog-health?base=http%3A%2F%2F203.0.113.7%3A8080";

describe("healthCheckUrl", () => {
  it.each([
    ["http://203.0.113.7:8080/", https, proxied],
    ["http://203.0.113.7:8080", https, proxied],
    ["http://203.0.113.7:8080/", httpElsewhere, "http://203.0.113.7:8080/health"],
    ["http://203.0.113.7:8080", httpLocalhost, proxied],
    ["http://203.0.113.7:8080/", httpLoopback, proxied],
    ["https://dir.example.invalid/", https, "https://dir.example.invalid/health"],
    ["https://dir.example.invalid", httpLoopback, "https://dir.example.invalid/health"],
    ["http://203.0.113.7:8080//", httpElsewhere, "http://203.0.113.7:8080//health"],
    ["http://203.0.113.7:8080", null, "http://203.0.113.7:8080/health"],
  ])("%s from %j gives %s", (base, page, expected) => {
    expect(healthCheckUrl(base, page)).toBe(expected);
  });

  it("reads the page's own location by default", () => {
    // jsdom serves the test page from http://localhost.
    expect(healthCheckUrl("http://203.0.113.7:8080")).toBe(proxied);
  });
});

describe("directoryBaseUrl", () => {
  it.each([
    ["  http://203.0.113.7:8080/  ", "http://203.0.113.7:8080"],
    ["http://203.0.113.7:8080//", "http://203.0.113.7:8080/"],
    ["   ", "http://127.0.0.1:8080"],
    ["", "http://127.0.0.1:8080"],
  ])("%j gives %s", (configured, expected) => {
    expect(directoryBaseUrl(configured)).toBe(expected);
  });

  it("defaults to the directory server on this machine", () => {
    expect(directoryBaseUrl()).toBe("http://127.0.0.1:8080");
  });
});

function replyWith(body: string, status = 200) {
  const fetchMock = vi.fn(async (..._args: unknown[]) => new Response(body, { status }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

describe("checkServerHealth in web mode", () => {
  it.each([
    ['{"ok":true}', 200, true],
    ['{"ok":true,"players":3}', 204 - 4, true],
    ['{"ok":"true"}', 200, false],
    ['{"ok":1}', 200, false],
    ['{"ok":false}', 200, false],
    ["[true]", 200, false],
    ["null", 200, false],
    ["not json", 200, false],
    ['{"ok":true}', 503, false],
    ['{"ok":true}', 302 + 99, false],
  ])("body %s with status %i reads as %s", async (body, status, expected) => {
    replyWith(body, status);
    await expect(checkServerHealth("http://203.0.113.7:8080")).resolves.toBe(expected);
  });

  it("asks the health route with a time-out signal", async () => {
    const fetchMock = replyWith('{"ok":true}');
    await checkServerHealth("https://dir.example.invalid/");
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("https://dir.example.invalid/health");
    expect(init.signal).toBeInstanceOf(AbortSignal);
  });

  it("reads a network failure as offline and an empty base as offline without a request", async () => {
    const fetchMock = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    vi.stubGlobal("fetch", fetchMock);
    await expect(checkServerHealth("https://dir.example.invalid")).resolves.toBe(false);
    fetchMock.mockClear();
    await expect(checkServerHealth("")).resolves.toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("checkServerHealth in the shell", () => {
  it.each([
    [true, true],
    [false, false],
  ])("native answer %s reads as %s", async (answer, expected) => {
    const shell = installShellStub({ fetch_directory_health: answer });
    await expect(checkServerHealth("http://203.0.113.7:8080")).resolves.toBe(expected);
    expect(shell.invoke).toHaveBeenCalledWith("fetch_directory_health", {
      baseUrl: "http://203.0.113.7:8080",
    });
  });

  it("reads a failed command as offline", async () => {
    installShellStub({
      fetch_directory_health: () => {
        throw "error sending request for url (http://203.0.113.7:8080/health)";
      },
    });
    await expect(checkServerHealth("http://203.0.113.7:8080")).resolves.toBe(false);
  });
});

describe("serverOnline", () => {
  const base: ServerStatusInput = {
    maintenance: false,
    directoryBase: "http://127.0.0.1:8080",
    health: true,
    manifestLoaded: true,
    manifestFailed: false,
  };
  it.each<[string, Partial<ServerStatusInput>, boolean | null]>([
    ["maintenance beats a healthy server", { maintenance: true }, false],
    ["maintenance beats an unknown health", { maintenance: true, health: null }, false],
    ["a healthy server", {}, true],
    ["an unhealthy server", { health: false }, false],
    ["grey before the first check", { health: null }, null],
    ["the health result even when the manifest failed", { manifestFailed: true }, true],
    ["no base: a failed manifest", { directoryBase: "", manifestFailed: true }, false],
    ["no base: a loaded manifest", { directoryBase: "", health: null }, true],
    [
      "no base: a failed load after a good one",
      { directoryBase: "", manifestLoaded: true, manifestFailed: true },
      false,
    ],
    ["no base, no manifest yet", { directoryBase: "", manifestLoaded: false, health: null }, null],
  ])("%s", (_name, change, expected) => {
    expect(deriveServerOnline({ ...base, ...change })).toBe(expected);
  });
});
