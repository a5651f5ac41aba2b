import { test } from 'node:test';
import assert from 'node:assert/strict';

const { findAll } = await import('../../src/find.js');

test('findAll gives the offsets of every match, not overlapping, in the text as it stands', () => {
  const cases = [
    // [text, query, match case, offsets]
    ['Grace upon grace; GRACE', 'grace', false, [[0, 5], [11, 16], [18, 23]]],
    ['Grace upon grace; GRACE', 'grace', true, [[11, 16]]],
    ['aaaa', 'aa', false, [[0, 2], [2, 4]]],
    // Punctuation is literal text, not a pattern.
    ['a.b axb a.b', 'a.b', false, [[0, 3], [8, 11]]],
    ['(see John 3:16)', 'john 3:16', false, [[5, 14]]],
    // A letter that grows when lowered must not shift the offsets after it.
    ['İstanbul and istanbul', 'istanbul', false, [[13, 21]]],
    ['ǅemal x', 'x', false, [[6, 7]]],
    ['nothing here', 'mercy', false, []],
    ['any text', '', false, []],
  ];
  for (const [text, query, matchCase, expected] of cases) {
    const found = findAll(text, query, matchCase);
    assert.deepEqual(found, expected, `${query} in ${text}`);
    for (const [start, end] of found) {
      assert.equal(text.slice(start, end).toLowerCase(), query.toLowerCase());
    }
  }
});
