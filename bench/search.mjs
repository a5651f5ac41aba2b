// Forgiving search, measured in the page's own engine next to its baseline: one plain pass that
// lower-cases every verse (what the exact search does when nothing matches). Goals: building the
// word index at most one pass, a forgiving query at most a tenth of one. Then the exact search in
// each translation against the same pass over that translation: a phrase the text cannot hold
// (goal at most a tenth of a pass), a rare word and a common phrase (as fast as a pass or faster).
// Like is compared with like: the first (cold) build with the first pass, the median build with
// the median pass, taken in alternating rounds so that a busy machine weighs on both alike.
import { Harness, bibleLoaded } from '../tests/lib/harness.mjs';

// The last two are the hard case for words new to the index: rare words spelled only with common
// letters, which the whole text must be searched for.
const QUERIES = ['darkness was upon', 'The LORD is my shepherd', 'in the beginning god', 'the and of', 'sons', 'zebra shepherd',
  'teeth these', 'sheep saints'];
const ROUNDS = 11;
const QUERY_REPS = 25;

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const r = await s.run(`
    const [queries, rounds, reps] = args[0];
    const median = (t) => t.slice().sort((a, b) => a - b)[t.length >> 1];
    const mean = (t) => t.reduce((a, b) => a + b, 0) / t.length;
    const data = await (await fetch('assets/kjv.json')).json();
    const all = [];
    for (const book of Object.keys(data)) for (const chapter of data[book]) for (const verse of chapter) all.push(verse);
    const pass = (needle) => { let n = 0; for (const v of all) if (v.toLowerCase().includes(needle)) n++; return n; };
    const time = (f) => { const t = performance.now(); f(); return performance.now() - t; };
    const out = { pass: [], build: [], queries: [] };
    // Cold: code that has not run before, each the first of its kind in this page.
    out.passFirst = time(() => pass('zq nothing'));
    const copy = await import('./bible.js?cold');
    await copy.loadBible();
    out.buildFirst = time(() => copy.buildWordIndex());
    // Warm: alternating rounds.
    for (let i = 0; i < rounds; i++) {
      out.pass.push(time(() => pass('zq nothing')));
      out.build.push(time(() => copy.buildWordIndex(true)));
    }
    // A query whose words are new to the index, and the same query again. The clock is coarse
    // (a millisecond), so a first query is timed many times over, each on a fresh index, and
    // averaged; a repeated one is timed as a batch.
    for (const q of queries) {
      const first = [];
      for (let i = 0; i < reps; i++) {
        copy.buildWordIndex(true);
        first.push(time(() => copy.searchWords(q)));
      }
      const t = performance.now();
      for (let i = 0; i < reps; i++) copy.searchWords(q);
      const again = (performance.now() - t) / reps;
      out.queries.push({ q, first: mean(first), again, hits: copy.searchWords(q).length });
    }
    // The exact search, in each translation, against a pass over that translation's verses.
    out.exact = [];
    for (const translation of ['KJV', 'WEB']) {
      const text = await (await fetch(translation === 'KJV' ? 'assets/kjv.json' : 'assets/web.json')).json();
      const verses = [];
      for (const book of Object.keys(text)) for (const chapter of text[book]) for (const verse of chapter) verses.push(verse);
      const over = (needle) => { let n = 0; for (const v of verses) if (v.toLowerCase().includes(needle)) n++; return n; };
      await copy.loadBible(translation);
      copy.search('warm the index up', 100, translation);
      for (const q of ['zebra shepherd', 'qqzx', 'maher-shalal', 'my shepherd', 'and the']) {
        const passes = [];
        const searches = [];
        for (let i = 0; i < rounds; i++) {
          passes.push(time(() => { for (let k = 0; k < 5; k++) over(q); }) / 5);
          searches.push(time(() => { for (let k = 0; k < reps; k++) copy.search(q, 100, translation); }) / reps);
        }
        out.exact.push({ translation, q, pass: median(passes), search: median(searches), hits: copy.search(q, 100, translation).length });
      }
    }
    return { passFirst: out.passFirst, buildFirst: out.buildFirst, pass: median(out.pass), build: median(out.build),
      passAll: out.pass, buildAll: out.build, queries: out.queries, exact: out.exact };`, [QUERIES, ROUNDS, QUERY_REPS]);
  const of = (ms, base) => `${(ms / base).toFixed(2)} of a pass`;
  const round = (t) => t.map((x) => x.toFixed(0)).join(' ');
  console.log(`plain pass lower-casing every verse (baseline): first ${r.passFirst.toFixed(1)} ms, median ${r.pass.toFixed(1)} ms  [${round(r.passAll)}]`);
  console.log(`word index build: first ${r.buildFirst.toFixed(1)} ms = ${of(r.buildFirst, r.passFirst)} (against the first pass), ` +
    `median ${r.build.toFixed(1)} ms = ${of(r.build, r.pass)} (against the median pass); goal <= 1  [${round(r.buildAll)}]`);
  for (const { q, first, again, hits } of r.queries) {
    console.log(`forgiving query ${JSON.stringify(q)} (${hits} hits): new words ${first.toFixed(2)} ms = ${of(first, r.pass)}, ` +
      `repeated ${again.toFixed(2)} ms = ${of(again, r.pass)}; goal <= 0.1`);
  }
  for (const { translation, q, pass, search, hits } of r.exact) {
    console.log(`exact search ${translation} ${JSON.stringify(q)} (${hits} hits): ${search.toFixed(3)} ms against a pass over the ` +
      `${translation} of ${pass.toFixed(2)} ms = ${of(search, pass)}`);
  }
} finally {
  await s.quit();
  await h.stop();
}
