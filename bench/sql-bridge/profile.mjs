// Where the time of one 26-row `execute` goes, as the page sees it: each stage is
// timed alone over many repetitions (times in the page have 1 ms steps), so the
// figures are means in microseconds.
//   stringify      the bridge's JSON.stringify of { cmd, args } for the 26 rows
//   message        a script message of that size that the shell refuses at once
//                  (no key): WebKit's transport both ways plus the shell's copy of
//                  the text, but no parsing, no command
//   pieces         the same text as the bridge now sends it: pieces of at most 3,500
//                  characters (1,750 when a character above U+00FF makes the string
//                  two bytes a character), posted back to back, each refused
//   message 0      the same with a two-character message
//   noop           invoke('plugin:app|version'): the bridge's whole round trip
//   bind           invoke('plugin:sql|execute') of `SELECT ?, ... ?` with the 260
//                  values: transport, parse, binding and the database worker, no writes
//   execute        the real 26-row INSERT OR REPLACE, in one transaction per call
// and of one 500-row select:
//   parse          JSON.parse of a reply of that size
//   select         invoke('plugin:sql|select') of the 500 rows
// Arguments: [repetitions = 300]
import { startShell } from '../../tests/shell-e2e/harness.mjs'
import { batches, index, schema, select } from './rows.mjs'

const reps = Number(process.argv[2] ?? 300)

const shell = await startShell()
try {
  await shell.waitForBridge()
  await shell.driver.manage().setTimeouts({ script: 600000 })
  const figures = await shell.driver.executeAsyncScript(
    `const [reps, schema, index, batches, select, done] = arguments;
     const batch = batches[0];
     const b = window.__ORVENDAL_SHELL__;
     const h = window.webkit.messageHandlers.orvendal;
     const mean = async (fn) => {
       for (let i = 0; i < 20; i++) await fn(i);
       const t0 = performance.now();
       for (let i = 0; i < reps; i++) await fn(i);
       return ((performance.now() - t0) * 1000) / reps;
     };
     (async () => {
       const db = await b.invoke('plugin:sql|load', { db: 'sqlite:profile.db' });
       await b.invoke('plugin:sql|select', { db, query: 'PRAGMA synchronous = NORMAL', values: [] });
       await b.invoke('plugin:sql|execute', { db, query: schema, values: [] });
       await b.invoke('plugin:sql|execute', { db, query: index, values: [] });
       const args = { db, query: batch.sql, values: batch.values };
       const text = JSON.stringify({ cmd: 'plugin:sql|execute', args });
       const probe = 'SELECT ' + batch.values.map(() => '?').join(', ');
       const out = { bytes: text.length };
       out.stringify = await mean(async () => { JSON.stringify({ cmd: 'plugin:sql|execute', args }); });
       out.message = await mean(() => h.postMessage('x\\n' + text).catch(() => null));
       const size = /[^\\x00-\\xff]/.test(text) ? 1750 : 3500;
       out.pieces = await mean(() => {
         const last = [];
         for (let at = 0; at < text.length; at += size) last.push(h.postMessage('x\\n\\x02' + text.slice(at, at + size)).catch(() => null));
         return last[last.length - 1];
       });
       out.message0 = await mean(() => h.postMessage('x\\n').catch(() => null));
       out.noop = await mean(() => b.invoke('plugin:app|version', {}));
       out.bind = await mean(() => b.invoke('plugin:sql|execute', { db, query: probe, values: batch.values }));
       out.execute = await mean(() => b.invoke('plugin:sql|execute', args));
       for (const x of batches) await b.invoke('plugin:sql|execute', { db, query: x.sql, values: x.values });
       const rows = await b.invoke('plugin:sql|select', { db, query: select, values: ['chan-1'] });
       const reply = JSON.stringify({ ok: rows });
       out.rows = rows.length;
       out.replyBytes = reply.length;
       out.parse = await mean(async () => { JSON.parse(reply); });
       out.select = await mean(() => b.invoke('plugin:sql|select', { db, query: select, values: ['chan-1'] }));
       done(out);
     })().catch((e) => done({ error: String(e) }));`,
    reps,
    schema,
    index,
    batches,
    select,
  )
  if (figures.error) throw new Error(figures.error)
  console.log(`one 26-row execute, ${figures.bytes} characters of JSON; means of ${reps}, µs`)
  for (const [name, key] of [
    ['stringify', 'stringify'],
    ['script message of that size, refused', 'message'],
    ['the same in pieces of one small message each', 'pieces'],
    ['script message of 2 characters, refused', 'message0'],
    ['no-op command', 'noop'],
    ['execute SELECT of the 260 values', 'bind'],
    ['execute the 26-row insert', 'execute'],
  ])
    console.log(`  ${name.padEnd(44)}${figures[key].toFixed(1).padStart(10)}`)
  console.log(`one ${figures.rows}-row select, ${figures.replyBytes} characters of JSON; means of ${reps}, µs`)
  for (const [name, key] of [
    ['JSON.parse of the reply', 'parse'],
    ['select', 'select'],
  ])
    console.log(`  ${name.padEnd(44)}${figures[key].toFixed(1).padStart(10)}`)
} finally {
  await shell.stop()
}
