// Quotations as the Bible panel writes them, made from the KJV text, for fixtures.
import { readFileSync } from 'node:fs';

export const KJV = JSON.parse(readFileSync(new URL('../../src/assets/kjv.json', import.meta.url), 'utf8'));

export const quote = (label, body) => '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
  `${body} <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">— ${label} (KJV)</cite></blockquote>`;

// The quotation of verses first to last of a chapter, each with its number.
export const passage = (book, chapter, first, last = first) => {
  const verses = KJV[book][chapter - 1].slice(first - 1, last).map((t, i) => `<sup>${first + i}</sup> ${t}`);
  return quote(`${book} ${chapter}:${first === last ? first : `${first}-${last}`}`, verses.join(' '));
};
