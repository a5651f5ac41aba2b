// Forgiving search, measured in the page's own engine next to its baseline: one plain pass that
// lower-cases every verse (what the exact search does when nothing matches). Goals: a forgiving
// query at most a tenth of that pass, building the word index at most one pass.
import { Harness, bibleLoaded } from '../tests/lib/harness.mjs';

const QUERIES = ['darkness was upon', 'The LORD is my shepherd', 'in the beginning god', 'the and of', 'sons', 'zebra shepherd'];

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const r = await s.run(`
    const median = (t) => t.slice().sort((a, b) => a - b)[t.length >> 1];
    const data = await (await fetch('assets/kjv.json')).json();
    const all = [];
    for (const book of Object.keys(data)) for (const chapter of data[book]) for (const verse of chapter) all.push(verse);
    const pass = (needle) => { let n = 0; for (const v of all) if (v.toLowerCase().includes(needle)) n++; return n; };
    const out = { pass: [], build: [], queries: [] };
    // The engine's clock is coarse: a pass is timed alone, a query over many repetitions.
    for (let i = 0; i < 9; i++) { const t = performance.now(); pass('zq nothing'); out.pass.push(performance.now() - t); }
    // The index is made once per run, with code that has not run before: each copy of the module
    // is a fresh start. Loading the copy's text is not timed.
    for (let i = 0; i < 5; i++) {
      const copy = await import('./bible.js?copy=' + i);
      await copy.loadBible();
      const t = performance.now();
      copy.buildWordIndex();
      out.build.push(performance.now() - t);
    }
    const { searchWords } = await import('./bible.js');
    searchWords('warm');
    for (const q of args[0]) {
      const reps = 20;
      const t = performance.now();
      for (let i = 0; i < reps; i++) searchWords(q);
      out.queries.push({ q, ms: (performance.now() - t) / reps, hits: searchWords(q).length });
    }
    return { pass: median(out.pass), passFirst: out.pass[0], build: median(out.build), buildFirst: out.build[0], queries: out.queries };`, QUERIES);
  const ratio = (ms) => `${(ms / r.pass).toFixed(2)} of a pass`;
  console.log(`plain pass lower-casing every verse (baseline): median ${r.pass.toFixed(1)} ms (first ${r.passFirst.toFixed(0)} ms)`);
  console.log(`word index build: median ${r.build.toFixed(1)} ms = ${ratio(r.build)} (first ${r.buildFirst.toFixed(0)} ms; goal <= 1)`);
  for (const { q, ms, hits } of r.queries) {
    console.log(`forgiving query ${JSON.stringify(q)} (${hits} hits): ${ms.toFixed(2)} ms = ${ratio(ms)} (goal <= 0.1)`);
  }
} finally {
  await s.quit();
  await h.stop();
}
