// The page behind the fake WebView2 runtime: listens on 127.0.0.1 (an ephemeral port, handed to
// the command it starts in KESTRAN_FAKE_WV2_RELAY) and, for each web view of the fake that
// connects, runs the host's start-up script and the page it navigates to in a jsdom window, every
// byte fetched through the fake (so through the host's resource handler). Module scripts, which
// jsdom does not run, are evaluated as modules in the window's context.
//   node --experimental-vm-modules page_relay.mjs COMMAND [ARGS...]
// Lines in both directions are JSON. From the fake: script, navigate, execute, fetched. To it:
// fetch, post (a message, with its sender and whether a sub-frame sent it), loaded, result,
// report (a line for the fake's report).
// With KESTRAN_RELAY_PROBES=1 the page, once started, also makes calls of its own and reports
// their outcome: a sync and an async command at once, an event listen and an emit, a message
// from another origin's document and one from a sub-frame.

import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import net from "node:net";
import vm from "node:vm";

const require = createRequire(new URL("../../../frontend/package.json", import.meta.url));
const { JSDOM, ResourceLoader, VirtualConsole } = require("jsdom");

class Relay {
    constructor(socket) {
        this.socket = socket;
        this.scripts = [];
        this.nextId = 1;
        this.waiting = new Map();
        this.windows = [];
        let buffered = "";
        socket.setEncoding("utf8");
        socket.on("data", (chunk) => {
            buffered += chunk;
            for (let at = buffered.indexOf("\n"); at >= 0; at = buffered.indexOf("\n")) {
                const line = buffered.slice(0, at);
                buffered = buffered.slice(at + 1);
                if (line) this.receive(JSON.parse(line));
            }
        });
        socket.on("close", () => {
            for (const window of this.windows) window.close();
        });
        socket.on("error", () => {});
    }

    send(message) {
        if (!this.socket.destroyed) this.socket.write(JSON.stringify(message) + "\n");
    }

    report(line) {
        this.send({ op: "report", line: line.replace(/[\r\n]/g, " ") });
    }

    fetch(url) {
        const id = this.nextId++;
        this.send({ op: "fetch", id, url });
        return new Promise((resolve) => this.waiting.set(id, resolve));
    }

    async receive(message) {
        switch (message.op) {
            case "script":
                this.scripts.push(message.text);
                break;
            case "navigate":
                this.navigate(message.url).catch((error) => {
                    this.report(
                        "page-error " + (error && error.stack ? error.stack : String(error)),
                    );
                });
                break;
            case "execute":
                this.send({
                    op: "result",
                    id: message.id,
                    json: this.execute(message.script),
                });
                break;
            case "fetched": {
                const done = this.waiting.get(message.id);
                this.waiting.delete(message.id);
                done({
                    status: message.status,
                    type: message.type,
                    body: Buffer.from(message.body, "hex"),
                });
                break;
            }
        }
    }

    // ExecuteScript's answer: the value as JSON, "null" for what JSON cannot hold.
    execute(script) {
        if (!this.top) return "null";
        try {
            const value = this.top.eval(script);
            const text = JSON.stringify(value);
            return text === undefined ? "null" : text;
        } catch (error) {
            this.report("execute-error " + String(error));
            return "null";
        }
    }

    // chrome.webview of one document: a top-level document's messages reach the web view's
    // WebMessageReceived; a sub-frame's go to its frame object, which the host never listens to.
    installWebView(window, frame) {
        const relay = this;
        window.chrome = {
            webview: {
                postMessage(text) {
                    relay.send({
                        op: "post",
                        text: String(text),
                        source: window.location.href,
                        frame,
                    });
                },
            },
        };
    }

    makeWindow(html, url) {
        const relay = this;
        class Loader extends ResourceLoader {
            fetch(address) {
                return relay.fetch(address).then((answer) => {
                    if (answer.status !== 200) throw new Error(`${address}: ${answer.status}`);
                    return answer.body;
                });
            }
        }
        const console = new VirtualConsole();
        console.on("jsdomError", (error) => this.report("page-error " + String(error.message)));
        console.on("error", (...args) =>
            this.report("console-error " + args.map(String).join(" ")),
        );
        const dom = new JSDOM(html, {
            url,
            runScripts: "outside-only",
            resources: new Loader(),
            pretendToBeVisual: true,
            virtualConsole: console,
        });
        this.windows.push(dom.window);
        return dom;
    }

    async navigate(url) {
        const answer = await this.fetch(url);
        const dom = this.makeWindow(answer.body.toString("utf8"), url);
        const window = dom.window;
        this.top = window;
        this.installWebView(window, false);
        // A browser has these; jsdom does not.
        window.matchMedia ??= (query) => ({
            matches: false,
            media: query,
            addEventListener() {},
            removeEventListener() {},
            addListener() {},
            removeListener() {},
        });
        // Addresses of the page's origin come through the host, like every other request; the
        // outside network is not there (as for a browser without one).
        const origin = new URL(url).origin;
        window.fetch = (input) => {
            const address = new URL(
                typeof input === "string" ? input : String(input.url ?? input),
                url,
            );
            if (address.origin !== origin)
                return window.Promise.reject(new window.TypeError("Failed to fetch"));
            return this.fetch(address.href).then((answer) => {
                if (answer.status === 0) throw new window.TypeError("Failed to fetch");
                return new Response(answer.status === 204 ? null : answer.body, {
                    status: answer.status,
                    headers: answer.type ? { "Content-Type": answer.type } : {},
                });
            });
        };
        for (const script of this.scripts) window.eval(script);
        const context = dom.getInternalVMContext();
        const modules = new Map();
        const load = (address) => {
            if (!modules.has(address)) {
                modules.set(
                    address,
                    this.fetch(address).then((module) => {
                        if (module.status !== 200) throw new Error(`${address}: ${module.status}`);
                        return new vm.SourceTextModule(module.body.toString("utf8"), {
                            identifier: address,
                            context,
                            initializeImportMeta(meta) {
                                meta.url = address;
                                meta.resolve = (specifier) => new URL(specifier, address).href;
                            },
                            importModuleDynamically: (specifier) =>
                                run(new URL(specifier, address).href),
                        });
                    }),
                );
            }
            return modules.get(address);
        };
        const link = (specifier, referrer) => load(new URL(specifier, referrer.identifier).href);
        const run = async (address) => {
            const module = await load(address);
            if (module.status === "unlinked") await module.link(link);
            if (module.status === "linked") await module.evaluate();
            return module;
        };
        for (const element of window.document.querySelectorAll('script[type="module"][src]'))
            await run(new URL(element.getAttribute("src"), url).href);
        this.send({ op: "loaded", url });
        this.watchHeadings(window);
        if (process.env.KESTRAN_RELAY_PROBES === "1")
            this.probe(window).catch((error) => this.report("page-error probe " + String(error)));
    }

    // Each heading the page shows, once, as a report line: how the test sees the page's screens.
    watchHeadings(window) {
        const seen = new Set();
        const look = () => {
            for (const heading of window.document.querySelectorAll("h1, h2")) {
                const text = heading.textContent.trim();
                if (text && !seen.has(text)) {
                    seen.add(text);
                    this.report("page-heading " + text);
                }
            }
        };
        new window.MutationObserver(look).observe(window.document, {
            childList: true,
            subtree: true,
            characterData: true,
        });
        look();
    }

    async probe(window) {
        const outcome = (promise) =>
            promise.then(
                (value) => "value " + JSON.stringify(value),
                (error) => "error " + String(error),
            );
        const internals = window.__KESTRAN_INTERNALS__;
        if (!internals) {
            this.report("probe no-channel");
            return;
        }
        // Both in flight at once: each answer must find its own call.
        const [sync, later] = await Promise.all([
            outcome(internals.invoke("default_game_install_path", {})),
            outcome(
                internals.invoke("detect_legacy_launcher", {
                    currentVersion: "0.0.1",
                }),
            ),
        ]);
        this.report("probe sync " + sync);
        this.report("probe async " + later);

        let heard;
        const arrived = new Promise((resolve) => (heard = resolve));
        await internals.listen("relay-probe", (payload) => heard(payload));
        this.report(
            "probe emit " +
                (await outcome(
                    internals.invoke("plugin:event|emit", {
                        event: "relay-probe",
                        payload: { n: 5 },
                    }),
                )),
        );
        this.report("probe event " + JSON.stringify(await arrived));

        // The channel's own message, word for word, from elsewhere: the key is in the start-up
        // script; only the sender differs.
        const key = /const KEY = ("[^"]*");/.exec(this.scripts.join("\n"));
        const forged = (id) =>
            '{"kind":"invoke","key":' +
            (key ? key[1] : '""') +
            ',"page":"relayprobe","id":' +
            id +
            ',"name":"plugin:app|version","args":{}}';
        const other = this.makeWindow(
            "<!doctype html><p>elsewhere</p>",
            "http://elsewhere.example/index.html",
        );
        this.installWebView(other.window, false);
        for (const script of this.scripts) other.window.eval(script);
        other.window.eval("chrome.webview.postMessage(" + JSON.stringify(forged(901)) + ")");
        this.report(
            "probe other-origin " +
                (other.window.__KESTRAN_INTERNALS__ ? "has-channel" : "no-channel"),
        );

        // A document of the page's own origin in a sub-frame: only the frame tells it apart.
        const frame = window.document.createElement("iframe");
        const framed = new Promise((resolve) =>
            frame.addEventListener("load", resolve, { once: true }),
        );
        frame.src = new URL("/index.html", window.location.href).href;
        window.document.body.appendChild(frame);
        await framed;
        this.installWebView(frame.contentWindow, true);
        frame.contentWindow.eval("chrome.webview.postMessage(" + JSON.stringify(forged(902)) + ")");
        // A control from the top document, so the test knows the two above had their chance.
        this.report("probe control " + (await outcome(internals.invoke("plugin:app|name", {}))));
    }
}

const server = net.createServer((socket) => new Relay(socket));
server.listen(0, "127.0.0.1", () => {
    const [command, ...args] = process.argv.slice(2);
    const child = spawn(command, args, {
        stdio: "inherit",
        env: {
            ...process.env,
            KESTRAN_FAKE_WV2_RELAY: String(server.address().port),
        },
    });
    child.on("exit", (code, signal) => process.exit(signal ? 1 : code));
});
