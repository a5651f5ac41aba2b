// Find's matching over a book-length text (1 MB, blocks separated as the page separates them),
// beside a plain pass over the same text in the same run: preparing (once per pause in editing)
// against lower-casing the text, and a search (once per key) against counting with indexOf.
// Times are the best of several runs. Run: node bench/matching.mjs
import { manuscript } from './doc.mjs';
import { seeded } from '../tests/lib/random.mjs';

const { prepare, findAll } = await import('../src/readers/matching.js');

// The best of several runs: on a machine shared with builds the median mostly measures the others.
function time(fn, runs = 15) {
  fn();
  let best = Infinity;
  for (let i = 0; i < runs; i++) {
    const s = performance.now();
    fn();
    best = Math.min(best, performance.now() - s);
  }
  return best;
}

function plainCount(lowered, query) {
  const needle = query.toLowerCase();
  let n = 0;
  for (let at = lowered.indexOf(needle); at !== -1; at = lowered.indexOf(needle, at + needle.length)) n++;
  return n;
}

// English prose with a no-break space now and then, as the engine writes them beside emphasis.
const rnd = seeded(11);
const english = manuscript().map((p) => p.replace(/ /g, () => (rnd(40) === 0 ? '\u00a0' : ' '))).join('\u0000');

// Greek and Hebrew with every accent, breathing and point, decomposed and precomposed.
const words = ['ἀγάπη', 'λόγος', 'θεοῦ', 'ἐν', 'ἀρχῇ', 'ἦν', 'ὁ', 'καὶ', 'πρὸς', 'τὸν', 'Ἰησοῦς', 'Χριστός',
  'שָׁלוֹם', 'בְּרֵאשִׁ֖ית', 'בָּרָ֣א', 'אֱלֹהִ֑ים', 'love', 'grace'];
let sacred = '';
while (sacred.length < 1_000_000) {
  let block = '';
  while (block.length < 500) block += words[rnd(words.length)] + (rnd(9) === 0 ? '. ' : ' ');
  sacred += block.trim() + '\u0000';
}

for (const [name, text, queries] of [
  ['English manuscript', english, ['the', 'Jerusalem', 'seeks them', 'zzzz']],
  ['Greek and Hebrew', sacred, ['αγαπη', 'שלום', 'θεου', 'zzzz']],
]) {
  console.log(`${name}: ${text.length} characters`);
  for (const matchCase of [false, true]) {
    const prepared = prepare(text, { matchCase });
    const prep = time(() => prepare(text, { matchCase }), 9);
    const lower = time(() => text.toLowerCase(), 9);
    console.log(`  prepare (Aa ${matchCase ? 'on' : 'off'}): ${prep.toFixed(1)} ms   plain toLowerCase: ${lower.toFixed(1)} ms`);
    const lowered = text.toLowerCase();
    for (const q of queries) {
      const ours = time(() => findAll(prepared, q, { matchCase }));
      const whole = time(() => findAll(prepared, q, { matchCase, wholeWords: true }));
      const plain = time(() => plainCount(lowered, q));
      const n = findAll(prepared, q, { matchCase }).length;
      console.log(`    ${JSON.stringify(q).padEnd(14)} findAll ${ours.toFixed(2).padStart(6)} ms (${String(n).padStart(6)} matches), ` +
        `whole words ${whole.toFixed(2).padStart(6)} ms, plain indexOf ${plain.toFixed(2).padStart(6)} ms (${plainCount(lowered, q)})`);
    }
  }
}
