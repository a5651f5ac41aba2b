// A second translation beside the KJV: loaded once however many ask, its verses in the KJV's
// numbering, searched like the KJV; the quotation's markup in each style; a citation read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD } from '../lib/harness.mjs';

const FILES = {
  'assets/kjv.json': readFileSync(new URL('../../src/assets/kjv.json', import.meta.url), 'utf8'),
  'assets/web.json': readFileSync(join(BUILD, 'shell', 'generated', 'web.json'), 'utf8'),
};
const fetched = [];
let failNext = false;
globalThis.fetch = async (url) => {
  fetched.push(url);
  if (failNext) {
    failNext = false;
    throw new TypeError('Load failed');
  }
  return { text: async () => FILES[url], json: async () => JSON.parse(FILES[url]) };
};
const bible = await import('../../src/bible.js');
const schema = await import('../../src/document/schema.js');
const WEB = JSON.parse(FILES['assets/web.json']);

test('a translation is fetched once for all who ask meanwhile, and again after a failure', async () => {
  await bible.loadBible();
  failNext = true;
  await assert.rejects(bible.whenLoaded('WEB'), /Load failed/);
  assert.equal(bible.isLoaded('WEB'), false);
  const asks = [bible.whenLoaded('WEB'), bible.whenLoaded('WEB'), bible.whenLoaded('WEB')];
  const [a, b, c] = await Promise.all(asks);
  assert.ok(a === b && b === c);
  assert.deepEqual(fetched, ['assets/kjv.json', 'assets/web.json', 'assets/web.json']);
  await assert.rejects(bible.loadBible('NIV'), /No such translation/);
});

test('verses, lookups and searches in each translation, in the KJV numbering', () => {
  const ref = (book, chapter, startVerse, endVerse = null) => ({ book, chapter, startVerse, endVerse });
  assert.deepEqual(bible.versesForRef(ref('John', 3, 16), 'WEB'), [{ verse: 16, text: WEB.John[2][15] }]);
  assert.match(bible.versesForRef(ref('John', 3, 16))[0].text, /^For God so loved the world, that he gave his only begotten Son/);
  // A verse the WEB does not have is left out; the reference stays the KJV's.
  assert.deepEqual(bible.versesForRef(ref('Acts', 8, 36, 38), 'WEB').map((v) => v.verse), [36, 38]);
  assert.deepEqual(bible.versesForRef(ref('Acts', 8, 37), 'WEB'), []);
  assert.equal(bible.missingText(ref('Acts', 8, 37), 'WEB'), 'Acts 8:37 is not in the World English Bible.');
  assert.equal(bible.lookupReport('Acts 8:37', 'WEB').passage.verses.length, 0);
  assert.deepEqual(bible.search('only born son', 100, 'WEB').map((h) => h.ref), ['Luke 7:12', 'John 1:14', 'John 1:18', 'John 3:16', 'John 3:18', 'Hebrews 11:17', '1 John 4:9']);
  assert.deepEqual(bible.search('only born son'), []);
  assert.deepEqual(bible.searchWords('yahweh my shepherd lack', 100, 'WEB').map((h) => h.ref), ['Psalms 23:1']);
  // A phrase the text cannot hold, in any letter case, and one it holds whatever the case.
  assert.deepEqual(bible.search('zebra shepherd', 100, 'WEB'), []);
  assert.deepEqual(bible.search('JESUS WEPT', 100, 'WEB'), [{ ref: 'John 11:35', text: 'Jesus wept.' }]);
});

test('a quotation\'s body in each style; the default is the markup quotations have always had', () => {
  const verses = [{ verse: 2, text: 'And [it was] so & <so>.' }, { verse: 3, text: 'Light.' }];
  const style = (o) => ({ ...schema.DEFAULT_STYLE, ...o });
  // [style, from a search hit, body]
  const CASES = [
    [{}, false, schema.verseMarkup(verses.map((v) => ({ verse: v.verse, html: bible.escapeHTML(v.text) })))],
    [{}, true, 'And [it was] so &amp; &lt;so&gt;. Light.'],
    [{ numbers: 'always' }, true, '<sup>2</sup> And [it was] so &amp; &lt;so&gt;. <sup>3</sup> Light.'],
    [{ numbers: 'never', perLine: true }, false, 'And [it was] so &amp; &lt;so&gt;.<br>Light.'],
    [{ supplied: 'italics', perLine: true }, false, '<sup>2</sup> And <i>it was</i> so &amp; &lt;so&gt;.<br><sup>3</sup> Light.'],
  ];
  for (const [s, hit, body] of CASES) assert.equal(schema.quotationBody(verses, style(s), hit), body, JSON.stringify(s));
  assert.match(schema.quotationMarkup('John 3:16', 'x', 'WEB'), /<cite [^>]*>— John 3:16 \(WEB\)<\/cite><\/blockquote>$/);
  // [citation line, what it reads as]
  for (const [line, parts] of [
    ['\u2014 John 3:16 (KJV)', { label: 'John 3:16', translation: 'KJV' }],
    ['\u2014\u00a0Psalms 23:1-6 (WEB) ', { label: 'Psalms 23:1-6', translation: 'WEB' }],
    ['\u2014 John 3:16 (NIV)', { label: 'John 3:16', translation: 'NIV' }],
    ['\u2014 John 3:16 (kjv)', null],
    ['\u2014 John 3:16', null],
  ]) assert.deepEqual(schema.citationParts(line), parts, line);
});
