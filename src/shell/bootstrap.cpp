#include <string>

#include "shell/channel.h"

namespace kestran::shell {

namespace {

// Runs before any script of the page. Everything the page may call hangs off one frozen object;
// the channel and its key stay in this closure.
constexpr std::string_view kBootstrap = R"JS((() => {
  'use strict';
  const ORIGINS = @ORIGINS@;
  if (window !== window.top || !ORIGINS.includes(window.location.origin)) return;
  const post = @POST@;
  if (typeof post !== 'function' || window.__KESTRAN_INTERNALS__) return;
  const KEY = @KEY@;
  const LABEL = @LABEL@;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

  // Answers come back in the event batches, so a call's answer never overtakes the events
  // that were sent before it.
  const PAGE = String(Math.random()).slice(2) + String(Date.now());
  const pending = new Map();
  let nextCall = 1;
  const send = (message) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    message.key = KEY;
    message.page = PAGE;
    message.id = id;
    Promise.resolve(post(stringify(message))).catch((error) => {
      pending.delete(id);
      reject(String(error));
    });
  });

  const invoke = (name, args) => {
    const message = { kind: 'invoke', name: String(name) };
    if (args instanceof ArrayBuffer) {
      message.bytes = Array.from(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args === undefined ? {} : args;
    }
    return send(message);
  };

  const listeners = new Map();
  let nextListener = 1;
  const listen = (event, handlerFn) => {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler: handlerFn });
    return invoke('plugin:event|listen', { event: String(event), target: { kind: 'Any' }, handler: id })
      .then(() => {
        let active = true;
        return () => {
          if (!active) return;
          active = false;
          listeners.delete(id);
          invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
        };
      }, (error) => {
        listeners.delete(id);
        throw error;
      });
  };

  const deliver = (text) => {
    const batch = parse(text);
    for (const item of batch) {
      if (hasOwn(item, 'id')) {
        const call = item.page === PAGE ? pending.get(item.id) : undefined;
        if (!call) continue;
        pending.delete(item.id);
        if (hasOwn(item, 'error')) call.reject(item.error); else call.resolve(item.value);
        continue;
      }
      for (const listener of listeners.values()) {
        if (listener.event !== item.event) continue;
        try {
          listener.handler(item.payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  window.alert = (message) => {
    send({ kind: 'alert', message: message === undefined ? '' : String(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    send({ kind: 'confirm', message: message === undefined ? '' : String(message) });

  const external = /^(https?:\/\/|mailto:|tel:)/i;
  document.addEventListener('click', (event) => {
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest('a');
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!external.test(href)) return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch((error) => console.error(error));
  });

  Object.defineProperty(window, '__KESTRAN_INTERNALS__', {
    value: Object.freeze({ invoke, listen, label: LABEL, __deliver: deliver }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

std::string bootstrap_script(std::string_view key, const std::vector<std::string>& origins,
                             std::string_view window_label, std::string_view post_function) {
    std::string script(kBootstrap);
    replace_all(script, "@POST@", post_function.empty() ? "null" : std::string(post_function));
    replace_all(script, "@ORIGINS@", json_to_string(Json(origins)));
    replace_all(script, "@KEY@", json_to_string(Json(std::string(key))));
    replace_all(script, "@LABEL@", json_to_string(Json(std::string(window_label))));
    return script;
}

}  // namespace kestran::shell
