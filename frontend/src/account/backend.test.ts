import { beforeEach, describe, expect, it, vi } from "vitest";
import { createBackend, NOT_CONFIGURED } from "./backend";

const KEY = "anon-key-for-tests";
const BASE = "https://project.example.test/";

interface Seen {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
}

// Answers each request with the next reply and records what the page sent.
function serve(...replies: (Response | Error)[]) {
  const seen: Seen[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const headers: Record<string, string> = {};
      new Headers(init.headers).forEach((v, k) => (headers[k] = v));
      seen.push({
        url: String(input),
        method: init.method ?? "GET",
        headers,
        body: typeof init.body === "string" ? init.body : null,
      });
      const reply = replies.shift();
      if (!reply || reply instanceof Error) throw reply ?? new TypeError("no reply");
      return reply;
    }),
  );
  return seen;
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

const sessionBody = (confirmed: boolean) => ({
  access_token: "at-1",
  refresh_token: "rt-1",
  token_type: "bearer",
  expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: {
    id: "u1",
    aud: "authenticated",
    email: "player@example.test",
    email_confirmed_at: confirmed ? "2026-01-01T00:00:00Z" : null,
    app_metadata: {},
    user_metadata: {},
    created_at: "2026-01-01T00:00:00Z",
  },
});

let backend: ReturnType<typeof createBackend>;
beforeEach(() => {
  backend = createBackend({ baseUrl: BASE, anonKey: KEY });
});

describe("authentication calls", () => {
  it("password sign-in posts the e-mail and password exactly as typed", async () => {
    const seen = serve(json(200, sessionBody(true)));
    const session = await backend.passwordSignIn(" player@example.test ", " pass ");
    expect(session?.access_token).toBe("at-1");
    expect(seen[0]!.url).toBe("https://project.example.test/auth/v1/token?grant_type=password");
    expect(seen[0]!.method).toBe("POST");
    expect(seen[0]!.headers.apikey).toBe(KEY);
    expect(JSON.parse(seen[0]!.body!)).toMatchObject({
      email: " player@example.test ",
      password: " pass ",
    });
  });

  it("passes the service's message on", async () => {
    serve(
      json(400, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" }),
    );
    await expect(backend.passwordSignIn("a@b.c", "x")).rejects.toThrow("Invalid login credentials");
  });

  it("verifies the mailed code with type email", async () => {
    const seen = serve(json(200, sessionBody(true)));
    await backend.verifyEmailCode("new@example.test", " 123456");
    expect(seen[0]!.url).toBe("https://project.example.test/auth/v1/verify");
    expect(JSON.parse(seen[0]!.body!)).toMatchObject({
      email: "new@example.test",
      token: " 123456",
      type: "email",
    });
  });

  it("refreshes with the given refresh token", async () => {
    const seen = serve(json(200, { ...sessionBody(true), refresh_token: "rt-2" }));
    const session = await backend.refreshAuthSession("rt-1");
    expect(session?.refresh_token).toBe("rt-2");
    expect(seen[0]!.url).toBe(
      "https://project.example.test/auth/v1/token?grant_type=refresh_token",
    );
    expect(JSON.parse(seen[0]!.body!)).toEqual({ refresh_token: "rt-1" });
  });

  it("keeps nothing in web storage: the credential store holds the token", async () => {
    serve(json(200, sessionBody(true)));
    await backend.passwordSignIn("player@example.test", "pw");
    expect(Object.keys(localStorage)).toEqual([]);
  });
});

describe("without a key", () => {
  const off = createBackend({ baseUrl: BASE, anonKey: "" });
  it.each([
    ["passwordSignIn", () => off.passwordSignIn("a", "b")],
    ["verifyEmailCode", () => off.verifyEmailCode("a", "1")],
    ["refreshAuthSession", () => off.refreshAuthSession("rt")],
    ["createLaunchExchange", () => off.createLaunchExchange("at", "s")],
  ])("%s fails at once", async (_name, call) => {
    const seen = serve();
    await expect(call()).rejects.toThrow(NOT_CONFIGURED);
    expect(seen).toEqual([]);
  });

  it("fetchProfile gives none without asking", async () => {
    const seen = serve();
    expect(off.configured).toBe(false);
    await expect(off.fetchProfile("at")).resolves.toBeNull();
    expect(seen).toEqual([]);
  });
});

describe("createLaunchExchange", () => {
  const STATE = "6f1c1c59-2b8d-4c2e-9a57-0d4a3b1f9e21";

  it("posts the compact body with the bearer token and returns the code", async () => {
    const seen = serve(json(200, { exchange_code: "xc-1" }));
    await expect(backend.createLaunchExchange("at-1", STATE)).resolves.toBe("xc-1");
    expect(seen[0]).toEqual({
      url: "https://project.example.test/functions/v1/auth-launcher-exchange",
      method: "POST",
      headers: {
        authorization: "Bearer at-1",
        "content-type": "application/json",
        apikey: KEY,
      },
      body: `{"action":"create","platform":"kestran_launcher","state":"${STATE}"}`,
    });
  });

  it.each([
    [
      "401 with its body",
      new Response('{"error":"unauthorized"}', { status: 401 }),
      'exchange create failed: 401 {"error":"unauthorized"}',
    ],
    ["500 with an empty body", new Response("", { status: 500 }), "exchange create failed: 500 "],
    ["no exchange_code", json(200, { ok: true }), "missing exchange_code"],
    ["an empty exchange_code", json(200, { exchange_code: "" }), "missing exchange_code"],
    ["a null body", json(200, null), "missing exchange_code"],
  ])("fails on %s", async (_name, reply, message) => {
    serve(reply);
    await expect(backend.createLaunchExchange("at", STATE)).rejects.toThrow(message);
  });

  it("fails with the parser's error on a body that is not JSON", async () => {
    serve(new Response("<html>", { status: 200 }));
    await expect(backend.createLaunchExchange("at", STATE)).rejects.toThrow(SyntaxError);
  });
});

describe("fetchProfile", () => {
  it("asks with the bearer token and reads a numeric short id as text", async () => {
    const seen = serve(
      json(200, {
        ok: true,
        profile: { short_id: 48213, paid_shards: 120, free_shards: 0, nick: "x" },
      }),
    );
    await expect(backend.fetchProfile("at-1")).resolves.toEqual({
      shortId: "48213",
      crystalsPaid: 120,
      crystalsFree: 0,
    });
    expect(seen[0]).toMatchObject({
      url: "https://project.example.test/functions/v1/kestran-rest/profiles",
      method: "GET",
      headers: { authorization: "Bearer at-1", apikey: KEY, accept: "application/json" },
    });
  });

  it.each([
    ["ok false", json(200, { ok: false, profile: { short_id: 1 } }), null],
    ["ok as text", json(200, { ok: "true", profile: { short_id: 1 } }), null],
    ["no profile", json(200, { ok: true }), null],
    ["status 401", json(401, { ok: true, profile: {} }), null],
    ["a body that is not JSON", new Response("oops", { status: 200 }), null],
    ["a network failure", new TypeError("Failed to fetch"), null],
    ["null members", json(200, { ok: true, profile: { short_id: null } }), {}],
    [
      "a text short id",
      json(200, { ok: true, profile: { short_id: "N-77", free_shards: 5 } }),
      { shortId: "N-77", crystalsFree: 5 },
    ],
  ])("%s", async (_name, reply, expected) => {
    serve(reply);
    await expect(backend.fetchProfile("at")).resolves.toEqual(expected);
  });
});
