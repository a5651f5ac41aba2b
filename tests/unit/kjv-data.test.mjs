// The shipped Bible text: its shape, its repertoire and its own digest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

const bytes = readFileSync(new URL('../../src/assets/kjv.json', import.meta.url));
const text = bytes.toString('utf8');
const data = JSON.parse(text);

const BOOKS = [
  ['Genesis', 50, 1533], ['Exodus', 40, 1213], ['Leviticus', 27, 859], ['Numbers', 36, 1288],
  ['Deuteronomy', 34, 959], ['Joshua', 24, 658], ['Judges', 21, 618], ['Ruth', 4, 85], ['1 Samuel', 31, 810],
  ['2 Samuel', 24, 695], ['1 Kings', 22, 816], ['2 Kings', 25, 719], ['1 Chronicles', 29, 942],
  ['2 Chronicles', 36, 822], ['Ezra', 10, 280], ['Nehemiah', 13, 406], ['Esther', 10, 167], ['Job', 42, 1070],
  ['Psalms', 150, 2461], ['Proverbs', 31, 915], ['Ecclesiastes', 12, 222], ['Song of Solomon', 8, 117],
  ['Isaiah', 66, 1292], ['Jeremiah', 52, 1364], ['Lamentations', 5, 154], ['Ezekiel', 48, 1273],
  ['Daniel', 12, 357], ['Hosea', 14, 197], ['Joel', 3, 73], ['Amos', 9, 146], ['Obadiah', 1, 21],
  ['Jonah', 4, 48], ['Micah', 7, 105], ['Nahum', 3, 47], ['Habakkuk', 3, 56], ['Zephaniah', 3, 53],
  ['Haggai', 2, 38], ['Zechariah', 14, 211], ['Malachi', 4, 55], ['Matthew', 28, 1071], ['Mark', 16, 678],
  ['Luke', 24, 1151], ['John', 21, 879], ['Acts', 28, 1007], ['Romans', 16, 433], ['1 Corinthians', 16, 437],
  ['2 Corinthians', 13, 257], ['Galatians', 6, 149], ['Ephesians', 6, 155], ['Philippians', 4, 104],
  ['Colossians', 4, 95], ['1 Thessalonians', 5, 89], ['2 Thessalonians', 3, 47], ['1 Timothy', 6, 113],
  ['2 Timothy', 4, 83], ['Titus', 3, 46], ['Philemon', 1, 25], ['Hebrews', 13, 303], ['James', 5, 108],
  ['1 Peter', 5, 105], ['2 Peter', 3, 61], ['1 John', 5, 105], ['2 John', 1, 13], ['3 John', 1, 14],
  ['Jude', 1, 25], ['Revelation', 22, 404],
];

const verses = () => Object.values(data).flat(2);

test('is the file shipped: one line of printable ASCII, its own size and digest', () => {
  assert.equal(bytes.length, 4246942);
  assert.equal(createHash('sha256').update(bytes).digest('hex'),
    '4b874b61da631d4663f1e73ba67b64afa7e08a83f2cbdcb61b4398ca1faf009b');
  assert.ok(bytes.every((b) => b >= 0x20 && b <= 0x7e), 'printable ASCII only');
  assert.equal(text.includes('\\'), false);
  assert.equal(JSON.stringify(data), text, 'compact, no escapes');
});

test('holds the 66 books in order with their chapter and verse counts', () => {
  assert.deepEqual(Object.keys(data), BOOKS.map((b) => b[0]));
  for (const [name, chapters, count] of BOOKS) {
    assert.equal(data[name].length, chapters, name);
    assert.equal(data[name].flat().length, count, name);
  }
  const all = verses();
  assert.equal(all.length, 31102);
  assert.equal(data.Psalms[118].length, 176);
  assert.equal(data.Psalms[116].length, 2);
  assert.equal(all.reduce((n, v) => n + v.length, 0), 4150429);
});

test('verse text keeps its conventions', () => {
  const all = verses();
  const repertoire = new Set(all.join(''));
  assert.equal(repertoire.size, 64);
  for (const c of repertoire) assert.match(c, /^[ !'(),\-.:;?[\]a-zA-WYZ]$/);
  let spans = 0;
  let versesWithSpans = 0;
  for (const v of all) {
    assert.ok(v.length > 0 && v === v.trim() && !v.includes('  '), v);
    const found = v.match(/\[[^\[\]]*\]/g) || [];
    // Balanced, never nested, never empty, at most 56 characters.
    assert.equal(v.replace(/\[[^\[\]]+\]/g, '').match(/[\[\]]/), null, v);
    for (const s of found) assert.ok(s.length - 2 <= 56, s);
    spans += found.length;
    if (found.length) versesWithSpans += 1;
  }
  assert.equal(spans, 21476);
  assert.equal(versesWithSpans, 14233);
  const lengths = all.map((v) => v.length);
  assert.equal(Math.min(...lengths), data.John[10][34].length);
  assert.equal(data.John[10][34], 'Jesus wept.');
  assert.equal(Math.max(...lengths), data.Esther[7][8].length);
  assert.equal(data.Esther[7][8].length, 534);
});
