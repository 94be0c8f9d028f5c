/*
 * Holds the script that gives a page its side of the message channel, and fills it in for one
 * window. In the page, each call is stored under a running id and posted as JSON text with the key
 * and a token made for that document. Answers and events come back in batches through __deliver:
 * an item with an id settles the stored call, and another item goes to the listeners of its event.
 * Ids start at 1 again in each document, so the token is what keeps a late answer for an earlier
 * page from settling a new call.
 */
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
  // Page script runs after this and may replace any built-in or prototype member, so the key
  // only ever meets these captured functions and primitive strings: a message is text joined
  // here, never an object the page could watch through a setter, a getter or toJSON.
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const apply = Reflect.apply;
  const hasOwnProperty = Object.prototype.hasOwnProperty;
  const then = Promise.prototype.then;
  const PromiseOf = Promise;
  // A backend's post may answer with a promise or with nothing.
  const resolved = Promise.resolve.bind(Promise);
  const toText = String;
  const arrayFrom = Array.from;
  const Bytes = Uint8Array;
  const BufferOf = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const hasOwn = (o, k) => apply(hasOwnProperty, o, [k]);
  const settle = (promise, onValue, onError) => apply(then, promise, [onValue, onError]);

  // Answers come back in the event batches, so a call's answer never overtakes the events
  // that were sent before it.
  const PAGE = toText(Math.random()).slice(2) + toText(Date.now());
  const pending = Object.create(null);
  let nextCall = 1;
  // `fields` makes the rest of the message as JSON members (",\"name\":…"). It may throw (a
  // value JSON cannot hold), and so may sending: either way the call is rejected.
  const send = (kind, fields) => new PromiseOf((resolve, reject) => {
    const id = nextCall++;
    pending[id] = { resolve, reject };
    const fail = (error) => {
      delete pending[id];
      reject(toText(error));
    };
    try {
      const text = '{"kind":' + stringify(kind) + ',"key":' + stringify(KEY) + ',"page":' +
        stringify(PAGE) + ',"id":' + id + fields() + '}';
      settle(resolved(post(text)), undefined, fail);
    } catch (error) {
      fail(error);
    }
  });

  const invoke = (name, args) => send('invoke', () => {
    let payload;
    if (args instanceof BufferOf) {
      payload = ',"bytes":' + stringify(arrayFrom(new Bytes(args)));
    } else if (isView(args)) {
      payload = ',"bytes":' + stringify(arrayFrom(new Bytes(args.buffer, args.byteOffset, args.byteLength)));
    } else {
      const text = stringify(args === undefined ? {} : args);
      payload = text === undefined ? '' : ',"args":' + text;
    }
    return ',"name":' + stringify(toText(name)) + payload;
  });

  const listeners = Object.create(null);
  let nextListener = 1;
  const listen = (event, handlerFn) => {
    const id = nextListener++;
    listeners[id] = { event: toText(event), handler: handlerFn };
    return settle(invoke('plugin:event|listen', { event: toText(event), target: { kind: 'Any' }, handler: id }),
      () => {
        let active = true;
        return () => {
          if (!active) return;
          active = false;
          delete listeners[id];
          settle(invoke('plugin:event|unlisten', { event: toText(event), eventId: id }), undefined, () => {});
        };
      }, (error) => {
        delete listeners[id];
        throw error;
      });
  };

  const deliver = (text) => {
    const batch = parse(text);
    for (let i = 0; i < batch.length; i++) {
      const item = batch[i];
      if (hasOwn(item, 'id')) {
        const call = item.page === PAGE && hasOwn(pending, item.id) ? pending[item.id] : undefined;
        if (!call) continue;
        delete pending[item.id];
        if (hasOwn(item, 'error')) call.reject(item.error); else call.resolve(item.value);
        continue;
      }
      for (const id in listeners) {
        const listener = listeners[id];
        if (listener.event !== item.event) continue;
        try {
          listener.handler(item.payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  const boxText = (message) => () =>
    ',"message":' + stringify(message === undefined ? '' : toText(message));
  window.alert = (message) => {
    settle(send('alert', boxText(message)), undefined, () => {});
  };
  window.confirm = (message) => send('confirm', boxText(message));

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

// The search resumes behind the inserted text, so a replacement that contains its own marker is
// not expanded again and the loop ends. With a marker at 10 and 34 characters put in, the next
// search starts at 44. The marker must not be empty, since an empty one is found at every
// position.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

// Origins are compared whole with window.location.origin, which has no trailing slash, so an entry
// written with one matches no page. With an empty list the script returns at its first check in
// every page. The post function goes in as raw JavaScript, so it must be a complete expression;
// the other three values become JSON literals.
std::string bootstrap_script(std::string_view key, const std::vector<std::string>& origins,
                             std::string_view window_label, std::string_view post_function) {
    std::string script(kBootstrap);
    // Without an expression the script would read "const post = ;" and fail to parse. With null it
    // parses, finds that post is not a function and returns early, leaving the page's own alert
    // and confirm in place and no __KESTRAN_INTERNALS__ object.
    replace_all(script, "@POST@", post_function.empty() ? "null" : std::string(post_function));
    // JSON supplies the brackets, quotes and escapes, so the bare marker in the script becomes an
    // array literal and a quote inside a value cannot end its string.
    replace_all(script, "@ORIGINS@", json_to_string(Json(origins)));
    replace_all(script, "@KEY@", json_to_string(Json(std::string(key))));
    // The label goes in last, so text in it that looks like another marker stays as it is.
    replace_all(script, "@LABEL@", json_to_string(Json(std::string(window_label))));
    return script;
}

}  // namespace kestran::shell
