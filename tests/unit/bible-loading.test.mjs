// Loading under failure and overlap; its own process, so the module starts unloaded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const text = readFileSync(new URL('../../src/assets/kjv.json', import.meta.url), 'utf8');
const pending = [];
let mode = 'fail';
globalThis.fetch = (url) => {
  assert.equal(url, 'assets/kjv.json');
  if (mode === 'fail') return Promise.reject(new TypeError('Load failed'));
  if (mode === 'garbage') return Promise.resolve({ json: async () => JSON.parse('<html>') });
  return new Promise((resolve) => pending.push(() => resolve({ json: async () => JSON.parse(text) })));
};
const bible = await import('../../src/bible.js');

test('before the text is loaded every reader gives its empty answer', () => {
  assert.equal(bible.isLoaded(), false);
  assert.deepEqual(bible.scan('John 3:16'), []);
  assert.equal(bible.lookup('John 3:16'), null);
  assert.deepEqual(bible.search('love'), []);
  assert.deepEqual(bible.versesForRef({ book: 'John', chapter: 3, startVerse: 16, endVerse: null }), []);
  assert.equal(bible.isValid({ book: 'John', chapter: 3, startVerse: 16, endVerse: null }), false);
});

test('a failed load installs nothing, and a later call loads normally', async () => {
  await assert.rejects(bible.loadBible(), /Load failed/);
  assert.equal(bible.isLoaded(), false);
  mode = 'garbage';
  await assert.rejects(bible.loadBible(), SyntaxError);
  assert.equal(bible.isLoaded(), false);
  assert.deepEqual(bible.scan('John 3:16'), []);
});

test('overlapping loads each install the same text and index', async () => {
  mode = 'slow';
  const first = bible.loadBible();
  const second = bible.loadBible();
  await new Promise((r) => setImmediate(r));
  assert.equal(pending.length, 2, 'calls are not merged');
  assert.equal(bible.isLoaded(), false, 'nothing is installed while the request is under way');
  pending[0]();
  const a = await first;
  const matches = bible.scan('Gen 1:1 and Rev 22:21');
  pending[1]();
  const b = await second;
  assert.deepEqual(b, a);
  assert.deepEqual(bible.scan('Gen 1:1 and Rev 22:21'), matches);
  assert.equal(matches.length, 2);
});
