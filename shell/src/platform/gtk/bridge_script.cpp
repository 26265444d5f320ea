/*
 * Assembles the JavaScript that gives a page its frozen window.__ORVENDAL_SHELL__ object. The C++
 * part wraps a fixed body in a function and puts three constants in front of it. In the page,
 * invoke sends ordinary calls as script messages, whose replies settle or settleText turn into a
 * result or a throw; raw bodies and commands that answer bytes go by fetch to the ipc scheme
 * instead. Functions registered through callback get an id, and payloads reach them by that id
 * through the non-enumerable __deliver.
 */
#include "framework/json.hpp"
#include "framework/platform.hpp"
#include "gtk_window.hpp"

namespace orv::gtk {

// The page's side of the bridge. JSON calls go through the script message handler
// (whose reply settles the promise); raw bodies go to the ipc scheme. The key
// stays inside this closure, so scripts of other frames cannot forge calls.
std::string bridge_script(std::string_view key, std::string_view label) {
    // The raw literal leaves sequences such as \x02 and \n for JavaScript to read. In send, a
    // Latin-1 call of 8000 characters goes as two pieces of 3500 marked \x02 and a last one of
    // 1000 marked \x03; only the last post's promise is returned, so its reply settles the call.
    // An unmarked call starts with "{", which keeps it distinct from the pieces. With 20 wide
    // characters in 4000 and no "%", the growth is 100, so they are escaped; with 3000 it is
    // 15000, more than 4000, so the text stays as it is in pieces of at most 1750.
    static constexpr std::string_view body = R"JS(
  if (window.__ORVENDAL_SHELL__) return;
  // Injected into the shell's own documents only; this is the second check.
  if (location.protocol !== 'orvendal:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.orvendal;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextId = 1;
  const toBuffer = (b64) => {
    const s = atob(b64);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out.buffer;
  };
  // Query rows arrive with each statement's column names once and the values in one
  // flat list; they become the same row objects a plain JSON answer would give.
  // Plain indexed loops: this runs for every value of every row.
  const toRows = ({ columns, counts, values }) => {
    const rows = [];
    let next = 0;
    for (let block = 0; block < columns.length; block++) {
      const names = columns[block];
      const width = names.length;
      // A column named "__proto__" must stay a plain property, as JSON.parse makes it.
      const own = names.includes('__proto__');
      for (let i = 0; i < counts[block]; i++) {
        const row = {};
        for (let c = 0; c < width; c++) {
          if (own) Object.defineProperty(row, names[c], { value: values[next++], writable: true, enumerable: true, configurable: true });
          else row[names[c]] = values[next++];
        }
        rows.push(row);
      }
    }
    return rows;
  };
  const settle = (text) => {
    const r = JSON.parse(text);
    if ('err' in r) throw r.err;
    if ('bin' in r) return toBuffer(r.bin);
    if ('values' in r) return toRows(r);
    return r.ok;
  };
  // Large replies come back as the reply's error text, marked by a leading \x01.
  const settleText = (e) => {
    const text = e && typeof e.message === 'string' ? e.message : String(e);
    if (text.charCodeAt(0) !== 1) throw text;
    return settle(text.slice(1));
  };
  const invokeRaw = async (cmd, body, options) => {
    const headers = {
      'Content-Type': 'application/octet-stream',
      'Orvendal-Invoke-Key': KEY,
      'Orvendal-Headers': encodeURIComponent(JSON.stringify((options && options.headers) || {})),
    };
    let res;
    try {
      res = await fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body, headers });
    } catch (e) {
      throw String(e && e.message ? e.message : e);
    }
    if (!res.ok) throw await res.text();
    const type = res.headers.get('Content-Type') || '';
    return type.startsWith('application/json') ? res.json() : res.arrayBuffer();
  };
  // A long call goes in pieces that each fit a small script message (WebKit sends a
  // larger one through a shared-memory region of its own, which costs more than
  // several small ones); the shell joins them in order. A string travels as one byte
  // a character when all its characters are up to U+00FF and as two otherwise, so a
  // call with a few characters above (an emoji, a name) has them escaped as JSON
  // allows (\uXXXX, only ever inside its strings) and is copied into a string that is
  // one byte a character (the escaped string keeps the width of the text it came
  // from). `unescape` makes that copy in one pass, with every "%" of the call written
  // as "%25" first so that it is the only sequence it turns back; a round trip through
  // TextEncoder and TextDecoder, which gives the same string, took two to three times
  // as long. A call that is mostly such characters is shorter as it is: its pieces are
  // then half as long, and none ends inside a surrogate pair.
  const PIECE = 3500;
  const WIDE = /[^\x00-\xff]/;
  const EACH_WIDE_OR_PERCENT = /([^\x00-\x24\x26-\xff])/;
  const send = (call) => {
    let text = call;
    let size = PIECE;
    if (call.length > PIECE / 2 && WIDE.test(call)) {
      // The text between those characters, then each of them: [text, char, text, ...].
      const parts = call.split(EACH_WIDE_OR_PERCENT);
      // An escaped wide character takes six characters in place of one, a "%" three.
      let grows = 0;
      for (let i = 1; i < parts.length; i += 2) grows += parts[i] === '%' ? 2 : 5;
      if (grows <= call.length) {
        for (let i = 1; i < parts.length; i += 2)
          parts[i] = parts[i] === '%' ? '%25' : '\\u' + parts[i].charCodeAt(0).toString(16).padStart(4, '0');
        text = unescape(parts.join(''));
      } else {
        size = PIECE / 2;
      }
    }
    if (text.length <= size) return post(KEY + '\n' + text);
    let at = 0;
    for (;;) {
      let end = at + size;
      if (end >= text.length) return post(KEY + '\n\x03' + text.slice(at));
      const c = text.charCodeAt(end - 1);
      if (c >= 0xd800 && c <= 0xdbff) end--;
      post(KEY + '\n\x02' + text.slice(at, end)).catch(() => {});
      at = end;
    }
  };
  // Commands that answer file bytes go over the ipc scheme too, so a large answer
  // arrives as an ArrayBuffer instead of Base64 text inside a JSON reply.
  const BYTE_ANSWERS = new Set(['plugin:fs|read_file', 'plugin:fs|read']);
  const invoke = (cmd, args, options) => {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return invokeRaw(String(cmd), args, options);
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (BYTE_ANSWERS.has(String(cmd))) {
      const json = JSON.stringify(args === undefined ? {} : args);
      return invokeRaw(String(cmd), new Uint8Array(0), { headers: { [ARGS_HEADER]: json } });
    }
    return send(text).then(settle, settleText);
  };
  const callback = (fn, once = false) => {
    const id = nextId++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  };
  const unregister = (id) => { callbacks.delete(id); };
  const deliver = (id, payload) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  };
  const bridge = { invoke, callback, unregister, label: LABEL };
  Object.defineProperty(bridge, '__deliver', { value: deliver, enumerable: false });
  Object.freeze(bridge);
  Object.defineProperty(window, '__ORVENDAL_SHELL__', { value: bridge, writable: false, configurable: false });
)JS";
    // The wrapping function also makes the body's early `return` statements legal, since a bare
    // one at the top of a script is a syntax error. The constants must come before the body, which
    // uses their names directly.
    std::string out = "(() => {\n  const KEY = ";
    // Dumping as JSON gives a quoted and escaped literal, so a quote or backslash in the value
    // cannot end the string early: a"b becomes "a\"b".
    out += fw::json(std::string(key)).dump();
    out += ";\n  const ARGS_HEADER = ";
    // Taken from the C++ constant so that both sides use one name. invoke uses it as the key under
    // which a byte-answering command's arguments travel, as JSON inside the Orvendal-Headers
    // header, while the request body stays empty.
    out += fw::json(std::string(fw::json_args_header)).dump();
    out += ";\n  const LABEL = ";
    out += fw::json(std::string(label)).dump(-1, ' ', true);
    out += ";";
    // The body begins with a line break of its own, so it starts on a fresh line after the
    // constants.
    out += body;
    // Closes the function and calls it at once, so the bridge exists as soon as the script has
    // run.
    out += "})();\n";
    return out;
}

}  // namespace orv::gtk
