// Search over a text that is not plain ASCII, where lower-casing can change a character's length.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const FIXTURE = {
  Genesis: [['\u0130stanbul is far', 'plain words', 'the \u212aelvin sign'], ['caf\u00e9 CAF\u00c9']],
  Exodus: [['nothing here']],
};
globalThis.fetch = async () => ({ json: async () => structuredClone(FIXTURE) });
const { loadBible, search } = await import('../../src/bible.js');
await loadBible();

test('every verse whose lower-cased text holds the phrase is a hit', () => {
  assert.deepEqual(search('i\u0307stanbul').map((h) => h.ref), ['Genesis 1:1']);
  assert.deepEqual(search('\u0130STANBUL').map((h) => h.ref), ['Genesis 1:1']);
  assert.deepEqual(search('kelvin').map((h) => h.ref), ['Genesis 1:3']);
  assert.deepEqual(search('caf\u00c9').map((h) => h.ref), ['Genesis 2:1']);
  assert.deepEqual(search('café café').map((h) => h.ref), ['Genesis 2:1']);
  assert.deepEqual(search('here').map((h) => h.ref), ['Exodus 1:1']);
});

test('the forgiving search folds letters outside ASCII the same way in the text and the query', async () => {
  const { searchWords } = await import('../../src/bible.js');
  assert.deepEqual(searchWords('CAFÉ').map((h) => h.ref), ['Genesis 2:1']);
  assert.deepEqual(searchWords('sign KELVIN').map((h) => h.ref), ['Genesis 1:3']);
  assert.deepEqual(searchWords('words plain').map((h) => h.ref), ['Genesis 1:2']);
  assert.deepEqual(searchWords('caf'), []);
});
