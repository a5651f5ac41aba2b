// Documents for the typing benchmark: reference-dense ones of a given size, a sermon, each with a
// twin of the same length and layout in which no reference is found (the book names blanked).
import { readFileSync } from 'node:fs';
import { seeded } from '../tests/lib/random.mjs';
import { manuscript } from './doc.mjs';

const KJV = JSON.parse(readFileSync(new URL('../src/assets/kjv.json', import.meta.url), 'utf8'));
const BOOKS = Object.keys(KJV);
const VERSES = Object.values(KJV).flat(2).map((v) => v.replace(/[[\]]/g, ''));

// A book name of the same length that the grammar does not know.
const blank = (book) => book.replace(/[A-Za-z]/g, 'x');

function citation(rnd, withRefs) {
  const book = BOOKS[rnd(BOOKS.length)];
  const c = 1 + rnd(KJV[book].length);
  const v = 1 + rnd(KJV[book][c - 1].length);
  return `${withRefs ? book : blank(book)} ${c}:${v}`;
}

// Short paragraphs of about 160 characters, each citing one verse.
export function dense(bytes, withRefs = true) {
  const rnd = seeded(11);
  const out = [];
  let size = 0;
  while (size < bytes) {
    const verse = VERSES[rnd(VERSES.length)].slice(0, 120);
    const p = `<p>${verse} (${citation(rnd, withRefs)})</p>`;
    out.push(p);
    size += p.length;
  }
  return out.join('');
}

// About 1,500 words in paragraphs of about 120 words, a dozen references among them; or the same
// words in one paragraph.
export function sermon({ onePara = false, withRefs = true } = {}) {
  const rnd = seeded(5);
  const paragraphs = [];
  let words = 0;
  let refs = 0;
  while (words < 1500) {
    let p = '';
    let pw = 0;
    while (pw < 120) {
      const verse = VERSES[rnd(VERSES.length)];
      p += `${verse} `;
      pw += verse.split(/\s+/).length;
      if (refs < 12 && rnd(3) === 0) {
        p += `(${citation(rnd, withRefs)}) `;
        refs++;
      }
    }
    words += pw;
    paragraphs.push(p.trim());
  }
  return onePara ? `<p>${paragraphs.join(' ')}</p>` : paragraphs.map((p) => `<p>${p}</p>`).join('');
}

// The benchmarks' book-length manuscript as markup, or its twin without references.
export function manuscriptHTML(withRefs = true) {
  const text = manuscript();
  const out = withRefs ? text : text.map((p) => p.replace(new RegExp(`\\b(${BOOKS.join('|')}) (?=\\d)`, 'g'),
    (m) => blank(m)));
  return out.map((p) => `<p>${p}</p>`).join('');
}
