#!/usr/bin/env node
// Local stand-ins of the maker's services, for tests and the demo: the manifest function, a
// published game build (ZIP + hash list) with a fake game inside, the news page and feed, the
// directory server's health, the launcher's release feed, and the hosted service's
// authentication and functions.
// Binds 127.0.0.1 only. Prints one JSON line {"port":N,"base":"http://127.0.0.1:N","anonKey":K}
// when ready.
//
// Options: --port N (0: any), --version V, --build N, --game-seconds S, --game-exit C,
//          --archive-rate BYTES_PER_S (0: full speed), --maintenance MESSAGE, --files N,
//          --launcher-version V (the release feed's), --print-key (print the project key and exit)

import { createServer } from "node:http";
import { createHash, createHmac, randomBytes, randomUUID } from "node:crypto";
import { deflateRawSync } from "node:zlib";
import { parseArgs } from "node:util";

const { values: opts } = parseArgs({
    options: {
        port: { type: "string", default: "0" },
        version: { type: "string", default: "1.2.0" },
        build: { type: "string", default: "57" },
        "game-seconds": { type: "string", default: "3" },
        "game-exit": { type: "string", default: "0" },
        "archive-rate": { type: "string", default: "0" },
        maintenance: { type: "string" },
        files: { type: "string", default: "24" },
        // The release feed's version: the launcher's own, so no update is offered.
        "launcher-version": { type: "string", default: "0.1.4" },
        "print-key": { type: "boolean", default: false },
    },
});

// The project's public key, shaped like the hosted service's: an HS256 token for the anonymous
// role, 36 + 1 + 127 + 1 + 43 characters. Front-end builds that talk to the stand-ins carry it.
function anonKey() {
    const b64 = (v) => Buffer.from(v).toString("base64url");
    const header = b64('{"alg":"HS256","typ":"JWT"}');
    const payload = b64(
        '{"iss":"kestran-standins","ref":"standins0loc","role":"anon","iat":1766000000,"exp":2081000000}',
    );
    const signature = createHmac("sha256", "stand-in secret")
        .update(`${header}.${payload}`)
        .digest("base64url");
    return `${header}.${payload}.${signature}`;
}
export const ANON_KEY = anonKey();
// Builds that point their page at the stand-ins need the key before any stand-in runs.
if (opts["print-key"]) {
    process.stdout.write(ANON_KEY + "\n");
    process.exit(0);
}
const accountSeed = () =>
    new Map([
        [
            "player@example.test",
            {
                password: "correct horse",
                confirmed: true,
                short_id: 48213,
                paid: 120,
                free: 35,
            },
        ],
        [
            "new@example.test",
            {
                password: "new password",
                confirmed: false,
                otp: "123456",
                short_id: "N-77",
                paid: 0,
                free: 5,
            },
        ],
    ]);
let ACCOUNTS = accountSeed();

// ---- the published build ----------------------------------------------------------------

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});
function crc32(buf) {
    let c = 0xffffffff;
    for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

// A plain deflate ZIP; the Unix mode goes into the external attributes so the fake game
// stays executable after extraction.
function buildZip(files) {
    const locals = [];
    const centrals = [];
    let offset = 0;
    for (const { name, data, mode } of files) {
        const nameBuf = Buffer.from(name, "utf8");
        const packed = deflateRawSync(data);
        const crc = crc32(data);
        const local = Buffer.alloc(30);
        local.writeUInt32LE(0x04034b50, 0);
        local.writeUInt16LE(20, 4);
        local.writeUInt16LE(0x0800, 6);
        local.writeUInt16LE(8, 8);
        local.writeUInt32LE(crc, 14);
        local.writeUInt32LE(packed.length, 18);
        local.writeUInt32LE(data.length, 22);
        local.writeUInt16LE(nameBuf.length, 26);
        const central = Buffer.alloc(46);
        central.writeUInt32LE(0x02014b50, 0);
        central.writeUInt16LE((3 << 8) | 20, 4);
        central.writeUInt16LE(20, 6);
        central.writeUInt16LE(0x0800, 8);
        central.writeUInt16LE(8, 10);
        central.writeUInt32LE(crc, 16);
        central.writeUInt32LE(packed.length, 20);
        central.writeUInt32LE(data.length, 24);
        central.writeUInt16LE(nameBuf.length, 28);
        central.writeUInt32LE(((0o100000 | mode) << 16) >>> 0, 38);
        central.writeUInt32LE(offset, 42);
        locals.push(local, nameBuf, packed);
        centrals.push(central, nameBuf);
        offset += local.length + nameBuf.length + packed.length;
    }
    const cd = Buffer.concat(centrals);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054b50, 0);
    end.writeUInt16LE(files.length, 8);
    end.writeUInt16LE(files.length, 10);
    end.writeUInt32LE(cd.length, 12);
    end.writeUInt32LE(offset, 16);
    return Buffer.concat([...locals, cd, end]);
}

function fakeGameScript(seconds, exitCode) {
    return `#!/bin/sh
# Stand-in game: records how it was started, stays up a moment, exits with a chosen code.
log="\${KESTRAN_FAKE_GAME_LOG:-$(dirname "$0")/launches.log}"
{
  printf 'cwd=%s\\n' "$(pwd)"
  for a in "$@"; do printf 'arg=%s\\n' "$a"; done
  printf 'end\\n'
} >> "$log"
sleep ${Number(seconds)}
exit ${Number(exitCode)}
`;
}

function makeBuild() {
    const files = [
        {
            name: "Kestran/Binaries/Win64/Kestran.exe",
            data: Buffer.from(
                fakeGameScript(opts["game-seconds"], opts["game-exit"]),
            ),
            mode: 0o755,
        },
        {
            name: "Kestran/Content/readme.txt",
            data: Buffer.from(`KESTRAN ${opts.version} build ${opts.build}\n`),
            mode: 0o644,
        },
    ];
    const count = Number(opts.files);
    for (let i = 0; i < count; i++) {
        // Part random, part text, so the archive has some weight and some compression.
        const data =
            i % 2
                ? randomBytes(96 * 1024)
                : Buffer.from(`asset ${i}\n`.repeat(8000));
        files.push({
            name: `Kestran/Content/Paks/pak${String(i).padStart(3, "0")}.bin`,
            data,
            mode: 0o644,
        });
    }
    const hashes = {};
    for (const f of files)
        hashes[f.name] = createHash("sha256").update(f.data).digest("hex");
    return { zip: buildZip(files), hashes };
}

const build = makeBuild();
const freshState = () => ({
    exchangeCodes: [],
    refreshTokens: new Map(),
    accessTokens: new Map(),
    requests: [],
    calls: [],
});
let state = freshState();

// ---- HTTP ---------------------------------------------------------------------------------

// Fixed lists, as the hosted service answers, so a page that sends a header the service would
// refuse fails here too. The functions allow what their own CORS block names; the
// authentication gateway allows the client library's headers as well.
const FUNCTION_HEADERS = "authorization, x-client-info, apikey, content-type";
const AUTH_HEADERS =
    "accept, authorization, apikey, content-type, x-client-info, x-supabase-api-version, x-retry-count";

function cors(req, res, path) {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin || "*");
    res.setHeader("Vary", "Origin");
    res.setHeader(
        "Access-Control-Allow-Methods",
        "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    );
    res.setHeader(
        "Access-Control-Allow-Headers",
        path.startsWith("/auth/") ? AUTH_HEADERS : FUNCTION_HEADERS,
    );
    res.setHeader("Access-Control-Max-Age", "600");
}

// What a function call brought, for the tests to check.
function recordCall(req, url, body) {
    const h = req.headers;
    state.calls.push({
        method: req.method,
        path: url.pathname,
        origin: h.origin ?? null,
        authorization: h.authorization ?? null,
        apikey: h.apikey ?? null,
        contentType: h["content-type"] ?? null,
        accept: h.accept ?? null,
        body: body ?? null,
    });
}

function send(res, status, body, type = "application/json") {
    const text =
        typeof body === "string" || Buffer.isBuffer(body)
            ? body
            : JSON.stringify(body);
    res.writeHead(status, { "Content-Type": type });
    res.end(text);
}

async function readText(req) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    return Buffer.concat(chunks).toString("utf8");
}

async function readBody(req) {
    const text = await readText(req);
    try {
        return text ? JSON.parse(text) : {};
    } catch {
        return {};
    }
}

function session(email, account) {
    const access = "access-" + randomUUID();
    const refresh = "refresh-" + randomUUID();
    state.accessTokens.set(access, email);
    state.refreshTokens.set(refresh, email);
    const now = Math.floor(Date.now() / 1000);
    return {
        access_token: access,
        token_type: "bearer",
        expires_in: 3600,
        expires_at: now + 3600,
        refresh_token: refresh,
        user: {
            id: createHash("md5").update(email).digest("hex"),
            aud: "authenticated",
            role: "authenticated",
            email,
            email_confirmed_at: account.confirmed
                ? new Date().toISOString()
                : null,
            app_metadata: { provider: "email" },
            user_metadata: {},
            created_at: new Date().toISOString(),
        },
    };
}

function bearerEmail(req) {
    const auth = req.headers.authorization || "";
    return auth.startsWith("Bearer ")
        ? state.accessTokens.get(auth.slice(7))
        : undefined;
}

function authError(res, status, code, message) {
    send(res, status, { code: status, error_code: code, msg: message });
}

async function streamArchive(res) {
    res.writeHead(200, {
        "Content-Type": "application/zip",
        "Content-Length": build.zip.length,
    });
    const rate = Number(opts["archive-rate"]);
    if (!rate) return res.end(build.zip);
    const step = Math.max(4096, Math.floor(rate / 20));
    for (let off = 0; off < build.zip.length; off += step) {
        if (!res.write(build.zip.subarray(off, off + step)))
            await new Promise((r) => res.once("drain", r));
        await new Promise((r) => setTimeout(r, 50));
    }
    res.end();
}

const NEWS_HTML = `<!doctype html><html><head><meta charset="utf-8"><title>KESTRAN — Новости</title></head><body>
<main class="news">
<article class="news-card"><a href="/news/season-3"><img src="/news/img/s3.png" alt=""><h2>Сезон 3 уже в игре</h2></a><time datetime="2026-12-01">1 декабря 2026</time><p>Новые арены и награды.</p></article>
<article class="news-card"><a href="/news/patch-1-2"><h2>Обновление 1.2</h2></a><time datetime="2026-11-20">20 ноября 2026</time><p>Баланс и исправления.</p></article>
</main></body></html>`;

const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    cors(req, res, url.pathname);
    state.requests.push(`${req.method} ${url.pathname}`);
    if (req.method === "OPTIONS") return send(res, 204, "");
    const base = `http://127.0.0.1:${server.address().port}`;
    const p = url.pathname;

    if (p === "/functions/v1/launcher-manifest" || p === "/manifest.json") {
        return send(res, 200, {
            schema_version: 1,
            launcher: {
                version: "0.1.4",
                min_required_version: "0.1.0",
                download_url: `${base}/launcher/`,
            },
            game: {
                version: opts.version,
                build_number: Number(opts.build),
                size_bytes: build.zip.length,
                archive_url: `${base}/builds/game.zip`,
                manifest_hashes_url: `${base}/builds/hashes.json`,
                executable_rel_path: "Kestran/Binaries/Win64/Kestran.exe",
            },
            maintenance: {
                active: opts.maintenance !== undefined,
                message: opts.maintenance ?? "",
            },
            news_feed_url: `${base}/news/feed.json`,
        });
    }
    if (p === "/launcher/latest.json") {
        // At the running version the package is never fetched, nor its signature checked.
        const platform = (name) => ({
            url: `${base}/launcher/${name}`,
            signature: "untrusted comment: none: this feed offers no newer launcher",
        });
        return send(res, 200, {
            version: opts["launcher-version"],
            notes: "",
            pub_date: "2026-12-01T00:00:00Z",
            platforms: {
                "linux-x86_64": platform("kestran-launcher"),
                "windows-x86_64": platform("kestran-launcher.msi"),
            },
        });
    }
    if (p === "/builds/game.zip") return streamArchive(res);
    if (p === "/builds/hashes.json") return send(res, 200, build.hashes);
    if (p === "/health") return send(res, 200, { ok: true });
    if (p === "/news")
        return send(res, 200, NEWS_HTML, "text/html; charset=utf-8");
    if (p === "/news/feed.json") {
        return send(res, 200, {
            items: [
                {
                    id: "s3",
                    title: "Сезон 3 уже в игре",
                    summary: "Новые арены и награды.",
                    url: `${base}/news/season-3`,
                    published_at: "2026-12-01",
                },
                {
                    id: "p12",
                    title: "Обновление 1.2",
                    summary: "Баланс и исправления.",
                    url: `${base}/news/patch-1-2`,
                    published_at: "2026-11-20",
                },
            ],
        });
    }

    // The gateway turns away calls without the project's key before any endpoint sees them.
    const keyed =
        p.startsWith("/auth/v1/") ||
        p === "/functions/v1/auth-launcher-exchange" ||
        p === "/functions/v1/kestran-rest/profiles";
    if (keyed && req.headers.apikey !== ANON_KEY) {
        recordCall(req, url);
        return send(res, 401, { message: "Invalid API key" });
    }

    if (p === "/auth/v1/token" && req.method === "POST") {
        const body = await readBody(req);
        const grant = url.searchParams.get("grant_type");
        if (grant === "password") {
            const account = ACCOUNTS.get(body.email);
            if (!account || account.password !== body.password)
                return authError(
                    res,
                    400,
                    "invalid_credentials",
                    "Invalid login credentials",
                );
            return send(res, 200, session(body.email, account));
        }
        if (grant === "refresh_token") {
            const email = state.refreshTokens.get(body.refresh_token);
            if (!email)
                return authError(
                    res,
                    400,
                    "refresh_token_not_found",
                    "Invalid Refresh Token: Refresh Token Not Found",
                );
            state.refreshTokens.delete(body.refresh_token);
            return send(res, 200, session(email, ACCOUNTS.get(email)));
        }
        return authError(
            res,
            400,
            "validation_failed",
            "unsupported_grant_type",
        );
    }
    if (p === "/auth/v1/verify" && req.method === "POST") {
        const body = await readBody(req);
        const account = ACCOUNTS.get(body.email);
        if (
            !account ||
            body.type !== "email" ||
            !account.otp ||
            account.otp !== body.token
        ) {
            return authError(
                res,
                403,
                "otp_expired",
                "Token has expired or is invalid",
            );
        }
        account.confirmed = true;
        return send(res, 200, session(body.email, account));
    }
    if (p === "/auth/v1/user") {
        const email = bearerEmail(req);
        if (!email) return authError(res, 401, "bad_jwt", "invalid JWT");
        return send(res, 200, session(email, ACCOUNTS.get(email)).user);
    }
    if (p === "/auth/v1/logout") return send(res, 204, "");

    if (p === "/functions/v1/auth-launcher-exchange" && req.method === "POST") {
        const raw = await readText(req);
        recordCall(req, url, raw);
        const email = bearerEmail(req);
        if (!email) return send(res, 401, { error: "unauthorized" });
        let body = {};
        try {
            body = JSON.parse(raw);
        } catch {
            /* answered below */
        }
        if (
            body.action !== "create" ||
            body.platform !== "kestran_launcher" ||
            !body.state
        ) {
            return send(res, 400, { error: "bad request" });
        }
        const code = "xc-" + randomBytes(12).toString("hex");
        state.exchangeCodes.push({ code, state: body.state, email });
        return send(res, 200, { exchange_code: code });
    }
    if (p === "/functions/v1/kestran-rest/profiles") {
        recordCall(req, url);
        const email = bearerEmail(req);
        if (!email) return send(res, 401, { ok: false, error: "unauthorized" });
        const a = ACCOUNTS.get(email);
        return send(res, 200, {
            ok: true,
            profile: {
                short_id: a.short_id,
                paid_shards: a.paid,
                free_shards: a.free,
            },
        });
    }

    // What the tests ask the stand-ins about.
    if (p === "/__standins/state") {
        return send(res, 200, {
            exchangeCodes: state.exchangeCodes,
            requests: state.requests,
            calls: state.calls,
        });
    }
    // Back to the start: the code account unconfirmed again, every token forgotten.
    if (p === "/__standins/reset" && req.method === "POST") {
        ACCOUNTS = accountSeed();
        state = freshState();
        return send(res, 204, "");
    }
    send(res, 404, { error: "not found" });
});

server.listen(Number(opts.port), "127.0.0.1", () => {
    const { port } = server.address();
    process.stdout.write(
        JSON.stringify({
            port,
            base: `http://127.0.0.1:${port}`,
            anonKey: ANON_KEY,
        }) + "\n",
    );
});
for (const sig of ["SIGINT", "SIGTERM"])
    process.on(sig, () => server.close(() => process.exit(0)));
