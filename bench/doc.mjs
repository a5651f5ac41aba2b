// A book-length manuscript for the benchmarks: about 1 MB in 2,000 paragraphs holding about
// 5,000 references, built deterministically from the KJV's own words and books.
import { readFileSync } from 'node:fs';
import { seeded } from '../tests/lib/random.mjs';

const KJV = JSON.parse(readFileSync(new URL('../src/assets/kjv.json', import.meta.url), 'utf8'));

export function manuscript({ paragraphs = 2000, size = 1_000_000 } = {}) {
  const books = Object.keys(KJV);
  const verses = Object.values(KJV).flat(2);
  const rnd = seeded(7);
  const forms = [
    (b, c, v) => `${b} ${c}:${v}`,
    (b, c, v) => `${b} ${c}:${v}-${v + 2}`,
    (b, c) => `${b} ${c}`,
  ];
  const per = Math.floor(size / paragraphs);
  const out = [];
  for (let p = 0; p < paragraphs; p++) {
    let text = '';
    let refs = 0;
    const wanted = 2 + rnd(2);
    while (text.length < per - 60) {
      if (refs < wanted) {
        const book = books[rnd(books.length)];
        const c = 1 + rnd(KJV[book].length);
        const v = 1 + rnd(Math.max(1, KJV[book][c - 1].length - 2));
        text += ` (see ${forms[rnd(3)](book, c, v)}) `;
        refs++;
      }
      text += verses[rnd(verses.length)].replace(/[[\]]/g, '') + ' ';
    }
    out.push(text.trim());
  }
  return out;
}
