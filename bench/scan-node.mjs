// Scan throughput of the reference grammar in Node, next to bible-passage-reference-parser.
import { readFileSync } from 'node:fs';
import { manuscript } from './doc.mjs';

const text = readFileSync(new URL('../src/assets/kjv.json', import.meta.url), 'utf8');
globalThis.fetch = async () => ({ json: async () => JSON.parse(text) });
const bible = await import('../src/bible.js');
await bible.loadBible();

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function time(fn, runs = 15) {
  fn();
  const t = [];
  for (let i = 0; i < runs; i++) {
    const s = performance.now();
    fn();
    t.push(performance.now() - s);
  }
  return median(t);
}

const doc = manuscript().join('\u0000');
const mb = doc.length / 1e6;
const found = bible.scan(doc).length;
const ours = time(() => bible.scan(doc));

const plain = new RegExp(`\\b(${bible.spellingList().map((s) => bible.escapeRe(s).replace(/ /g, '\\s+')).join('|')})${bible.NUMBERS_SOURCE}`, 'gi');
const straightforward = time(() => [...doc.matchAll(plain)].length);

console.log(`scan, Node: ${doc.length} characters, ${found} references`);
console.log(`  scan():                        ${ours.toFixed(1)} ms  (${(mb / ours * 1000).toFixed(1)} MB/s)`);
console.log(`  straightforward pattern only:  ${straightforward.toFixed(1)} ms`);

try {
  const { bcv_parser } = await import('bible-passage-reference-parser/esm/bcv_parser.js');
  const lang = await import('bible-passage-reference-parser/esm/lang/en.js');
  const bcv = new bcv_parser(lang);
  const theirs = time(() => bcv.parse(doc).osis(), 5);
  console.log(`  bible-passage-reference-parser: ${theirs.toFixed(1)} ms  (${(mb / theirs * 1000).toFixed(1)} MB/s)`);
  console.log(`  ratio (theirs / ours):         ${(theirs / ours).toFixed(1)}x`);
} catch (e) {
  console.log(`  bible-passage-reference-parser not installed (npm install in bench/): ${e.message}`);
}
