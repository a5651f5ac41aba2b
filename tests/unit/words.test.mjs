import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countWords, wordStatus } from '../../src/readers/words.js';

test('counts words as a writer does', () => {
  const cases = [
    ['', 0],
    ['   \n\t ', 0],
    ['Amen', 1],
    ['In the beginning God created', 5],
    ["don't LORD's o\u2019er", 3],
    ['well-known long-suffering', 2],
    ['John 3:16', 2],
    ['1 John 4:8-10', 3],
    ['1,234 people and 2.5 hours', 5],
    ['this\u2014that; here\u2013there', 4],
    ['end. Start', 2],
    ['-- -- \u2014 \u00b6 \u2022', 0],
    ["'quoted' \"twice\" (brackets)", 3],
    ['trailing- hyphen -leading', 3],
    ['na\u00efve caf\u00e9 e\u0301t\u00e9', 3],
    ['\u05d1\u05e8\u05d0\u05e9\u05d9\u05ea \u1f10\u03bd \u1f00\u03c1\u03c7\u1fc7', 3],
    ['word\nword\r\nword', 3],
    ['16 For God so loved \u2014 John 3:16 (KJV)', 8],
  ];
  for (const [text, n] of cases) assert.equal(countWords(text), n, JSON.stringify(text));
});

test('the status text: thousands, one word, minutes at 130 a minute, a selection', () => {
  const cases = [
    [[0], '0 words'],
    [[1], '1 word · < 1 min'],
    [[64], '64 words · < 1 min'],
    [[65], '65 words · 1 min'],
    [[1234], '1,234 words · 9 min'],
    [[130 * 45], '5,850 words · 45 min'],
    // A selection shows the time it takes to preach.
    [[1234, 120], '120 of 1,234 words · 1 min'],
    [[1234, 650], '650 of 1,234 words · 5 min'],
    [[1, 1], '1 of 1 word · < 1 min'],
    [[2, 0], '0 of 2 words · < 1 min'],
  ];
  for (const [args, text] of cases) assert.equal(wordStatus(...args), text, JSON.stringify(args));
});

test('counts exactly what the rule says, on text mixed from the characters that decide it', () => {
  const rule = /[\p{L}\p{M}\p{N}]+(?:(?:['\u2019\u2010\u2011-]|(?<=\p{N})[:.,/](?=\p{N}))[\p{L}\p{M}\p{N}]+)*/gu;
  const byRule = (text) => (text.match(rule) || []).length;
  // Letters, digits, marks and numbers beyond ASCII, an astral letter and digit, a lone surrogate,
  // every joiner and the marks that join only digits, spaces and punctuation that join nothing.
  const pieces = ['a', 'Z', '7', '\u00e9', '\u0301', '\u00b2', '\u2167', '\u05d0', '\u1f10', '\u{1d538}', '\u{1d7d9}',
    '\ud800', "'", '\u2019', '\u2010', '\u2011', '-', ':', '.', ',', '/', ' ', '\n', '\u2014', '(', '\u00a0'];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let run = 0; run < 3000; run++) {
    let text = '';
    for (let k = Math.floor(next() * 12); k > 0; k--) text += pieces[Math.floor(next() * pieces.length)];
    assert.equal(countWords(text), byRule(text), JSON.stringify(text));
  }
});
