// The quotation check in Node: a document's 200 quotations checked all at once (as after a load
// or a paste) and one checked (as at each pause in typing, when one quotation was touched),
// beside a plain pass that only folds the same verse text's white space, in the same run.
// Times are the best of several runs. Run: node bench/fidelity.mjs
import { readFileSync } from 'node:fs';
import { seeded } from '../tests/lib/random.mjs';

const source = readFileSync(new URL('../src/assets/kjv.json', import.meta.url), 'utf8');
globalThis.fetch = async () => ({ json: async () => JSON.parse(source) });
const bible = await import('../src/bible.js');
const { quotationDiffers } = await import('../src/readers/fidelity.js');
await bible.loadBible();

function time(fn, runs = 25) {
  fn();
  let best = Infinity;
  for (let i = 0; i < runs; i++) {
    const s = performance.now();
    fn();
    best = Math.min(best, performance.now() - s);
  }
  return best;
}

// 200 quotations of 1 to 12 verses from anywhere in the text, one in ten edited.
const rnd = seeded(3);
const KJV = JSON.parse(source);
const books = Object.keys(KJV);
const quotations = [];
while (quotations.length < 200) {
  const book = books[rnd(books.length)];
  const chapters = KJV[book];
  const c = 1 + rnd(chapters.length);
  const first = 1 + rnd(chapters[c - 1].length);
  const last = Math.min(chapters[c - 1].length, first + rnd(12));
  const p = bible.lookup(`${book} ${c}:${first}-${last}`);
  if (!p) continue;
  let text = p.verses.map((v) => `${v.verse} ${v.text}`).join(' ');
  if (rnd(10) === 0) text = text.replace(' the ', ' thy ');
  quotations.push([`\u2014 ${bible.referenceLabel(p)} (KJV)`, text]);
}
const chars = quotations.reduce((n, [, t]) => n + t.length, 0);
const differ = quotations.filter(([c, t]) => quotationDiffers(c, t) !== null).length;

const all = time(() => quotations.map(([c, t]) => quotationDiffers(c, t)));
const one = time(() => quotationDiffers(...quotations[rnd(200)]));
const plain = time(() => quotations.map(([, t]) => t.replace(/\s+/g, ' ').trim()));
console.log(`quotation check: 200 quotations, ${chars} characters of verses, ${differ} edited`);
console.log(`  all 200 checked:           ${all.toFixed(2)} ms`);
console.log(`  one checked (a key's edit): ${(one * 1000).toFixed(1)} µs`);
console.log(`  plain white-space fold of all 200: ${plain.toFixed(2)} ms`);
