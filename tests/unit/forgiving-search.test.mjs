// The search that finds a phrase as people remember it: all its words, whole, in any order.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { bible, KJV_TEXT } from './load.mjs';
import { seeded, seedFrom } from '../lib/random.mjs';

const { loadBible, searchWords } = bible;

before(async () => {
  await loadBible();
});

describe('searchWords', () => {
  // [query, first hit, number of verses that hold all its words]
  const CASES = [
    ['darkness was upon', 'Genesis 1:2', 3],
    ['The LORD is my shepherd', 'Psalms 23:1', 2],
    ['upon was DARKNESS', 'Genesis 1:2', 3],
    ['In the beginning, God', 'Genesis 1:1', 9],
    ['[is] ; my ... shepherd!', 'Psalms 23:1', 4],
    ["wife's", 'Genesis 3:20', 11],
    ['wife’s', 'Genesis 3:20', 11],
    ['wife', 'Genesis 2:24', 360],
    ["sons'", 'Genesis 5:4', 956],
    ['Beer-sheba', 'Genesis 21:14', 33],
    ['lord’s HOUSE', 'Genesis 40:7', 26],
    ['selah', '2 Kings 14:7', 75],
    ['God so loved the world', 'John 3:16', 1],
    ['zebra shepherd', null, 0],
    ['3', null, 0],
    ['', null, 0],
    [' ,;!? ', null, 0],
  ];

  test('the table: first hit and count', () => {
    for (const [query, first, count] of CASES) {
      const all = searchWords(query, 100000);
      assert.equal(all.length, count, query);
      assert.equal(all[0]?.ref ?? null, first, query);
      assert.equal(searchWords(query).length, Math.min(count, 100), `${query}: at most 100`);
    }
  });

  test('the same hits whether the index reads the file itself or only the verses it gives', async (t) => {
    // A second copy of the module, loaded from a fetch that answers with the parsed value only.
    const fetched = globalThis.fetch;
    globalThis.fetch = async () => ({ json: async () => JSON.parse(KJV_TEXT) });
    const verses = await import('../../src/bible.js?verses');
    await verses.loadBible();
    globalThis.fetch = fetched;
    const random = seeded(seedFrom(t, 'SEARCH_SEED', 7));
    const words = KJV_TEXT.toLowerCase().match(/[a-z]+(?:'[a-z]+)*/g);
    const queries = [...CASES.map(([q]) => q), ...Array.from({ length: 60 }, () =>
      Array.from({ length: 1 + random(3) }, () => words[random(words.length)]).join(' '))];
    for (const q of queries) assert.deepEqual(verses.searchWords(q), searchWords(q), q);
  });

  test('hits are cards like those of search: the label and the verse as stored, in canonical order', () => {
    const books = JSON.parse(KJV_TEXT);
    assert.deepEqual(searchWords('jesus wept'), [
      { ref: 'Matthew 26:75', text: books.Matthew[25][74] },
      { ref: 'Mark 14:72', text: books.Mark[13][71] },
      { ref: 'John 11:35', text: 'Jesus wept.' },
    ]);
    assert.deepEqual(searchWords('in the beginning god', 2).map((h) => h.ref), ['Genesis 1:1', 'Ecclesiastes 3:11']);
  });

  test('a seeded run of queries made of the text\'s own words gives what a verse-by-verse check gives', (t) => {
    const books = JSON.parse(KJV_TEXT);
    const verses = [];
    for (const book of Object.keys(books)) {
      books[book].forEach((chapter, c) => chapter.forEach((text, v) => {
        verses.push({ ref: `${book} ${c + 1}:${v + 1}`, words: new Set(text.toLowerCase().match(/[a-z0-9]+(?:'[a-z0-9]+)*/g)) });
      }));
    }
    const seed = seedFrom(t, 'SEARCH_SEED', () => Date.now() % 100000);
    const random = seeded(seed);
    const dress = ['', ',', '[', ']', ';', '.', '?'];
    for (let i = 0; i < 200; i++) {
      const words = [];
      const from = verses[random(verses.length)];
      const pool = [...from.words];
      for (let k = 1 + random(3); k > 0; k--) words.push(pool[random(pool.length)]);
      if (random(4) === 0) words.push(['zebra', 'the', 'lord', "o'"][random(4)]);
      const query = words.map((w) => dress[random(dress.length)] + (random(2) ? w.toUpperCase() : w).replace(/'/g, random(2) ? '’' : "'")).join(' ');
      const wanted = [...new Set(words.map((w) => w.replace(/'$/, '')).filter((w) => /[a-z0-9]/.test(w)))];
      const expected = verses.filter((v) => wanted.every((w) => v.words.has(w))).slice(0, 100).map((v) => v.ref);
      assert.deepEqual(searchWords(query).map((h) => h.ref), expected, `seed ${seed} (SEARCH_SEED=${seed} to repeat), query ${JSON.stringify(query)}`);
    }
  });
});

