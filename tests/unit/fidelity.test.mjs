// Quotations that stay true: whether a quotation's verses still read as the KJV text of its
// citation, which verse differs first, and the text that puts it back.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { bible } from './load.mjs';
import { seeded } from '../lib/random.mjs';

const { quotationDiffers, quotationText, citationLabel } = await import('../../src/readers/fidelity.js');

const NBSP = '\u00a0';
let shown;
let psalm;
let john;
let range;

before(async () => {
  await bible.loadBible();
  // The verse part as the page shows it: each verse's number, a space, its text.
  shown = (verses) => verses.map((v) => `${v.verse} ${v.text}`).join(' ');
  psalm = shown(bible.lookup('Psalm 23').verses);
  john = bible.lookup('John 3:16').verses[0].text;
  range = shown(bible.lookup('John 3:16-18').verses);
});

const PSALM = '\u2014 Psalms 23:1-6 (KJV)';
const JOHN = '\u2014 John 3:16 (KJV)';
const RANGE = '\u2014 John 3:16-18 (KJV)';

describe('quotationDiffers', () => {
  test('the table: untouched, edited, spaced, numbered or not', () => {
    // [citation, the verse part (from the untouched text), the first verse that differs or null]
    const CASES = [
      ['untouched Psalm 23', PSALM, () => psalm, null],
      ['"grassy" typed into verse 2', PSALM, () => psalm.replace('green pastures', 'green grassy pastures'), 2],
      ['a word of verse 1 changed', PSALM, () => psalm.replace('shepherd', 'shepherds'), 1],
      ['letter case changed', PSALM, () => psalm.replace('The LORD', 'The Lord'), 1],
      ['a space between words taken out', PSALM, () => psalm.replace('my shepherd', 'myshepherd'), 1],
      ['text added at the end of verse 2', PSALM, () => psalm.replace('still waters.', 'still waters. Amen.'), 2],
      ['text added at the end', PSALM, () => `${psalm} Amen.`, 6],
      ['a seventh verse added', PSALM, () => `${psalm} 7 Selah.`, 6],
      ['verse 3 taken out whole', PSALM, () => psalm.replace(/ 3 [^0-9]*(?= 4 )/, ''), 3],
      ['the number of verse 3 taken out', PSALM, () => psalm.replace(' 3 He', ' He'), 3],
      ['the last verse taken out', PSALM, () => psalm.replace(/ 6 .*$/, ''), 6],
      ['a digit typed into verse 2', PSALM, () => psalm.replace('in green', 'in 3 green'), 2],
      ['a verse number changed', PSALM, () => psalm.replace(' 4 Yea', ' 5 Yea'), 4],
      ['the verse part emptied', PSALM, () => '', 1],
      ['runs of spaces, no-break spaces and line breaks', PSALM,
        () => psalm.replace(/ /g, (_, i) => [' ', `  ${NBSP}`, '\n', NBSP, ' \t '][i % 5]), null],
      ['line breaks between verses, none after the numbers', PSALM,
        () => psalm.replace(/ ([0-9]) /g, '\n$1').replace(/^1 /, '1'), null],
      ['white space at both ends', PSALM, () => `\n  ${psalm}${NBSP}\n`, null],
      ['John 3:16 with its number', JOHN, () => `16 ${john}`, null],
      ['John 3:16 from a search, no number', JOHN, () => john, null],
      ['John 3:16 from a search, edited', JOHN, () => john.replace('loved', 'loves'), 16],
      ['John 3:16 with the wrong number', JOHN, () => `17 ${john}`, 16],
      ['a range, untouched', RANGE, () => range, null],
      ['a range, verse 17 edited', RANGE, () => range.replace('condemn the world', 'judge the world'), 17],
      ['a range without its numbers', RANGE, () => range.replace(/[0-9]+ /g, ''), null],
      ['a range without its numbers, verse 17 edited', RANGE, () => range.replace(/[0-9]+ /g, '').replace('condemn the world', 'judge the world'), 17],
      ['a range without its numbers, verse 18 left out', RANGE, () => range.replace(/ 18 .*$/, '').replace(/[0-9]+ /g, ''), 18],
      ['supplied words in italics: their brackets left out', PSALM, () => psalm.replace(/[[\]]/g, ''), null],
      ['a citation spaced with no-break spaces', `\u2014${NBSP}Psalms 23:1-6${NBSP}(KJV)`, () => psalm.replace('LORD', 'Lord'), 1],
      ['a citation with an en dash range', '\u2014 Psalms 23:1\u20136 (KJV)', () => psalm, null],
      ['a citation with an abbreviated book', '\u2014 Ps 23:1-6 (KJV)', () => psalm.replace('cup', 'cups'), 5],
    ];
    for (const [name, citation, make, verse] of CASES) {
      const got = quotationDiffers(citation, make());
      if (verse === null) assert.equal(got, null, name);
      else assert.deepEqual(got, { verse, label: bible.referenceLabel(bible.lookup(citationLabel(citation))), translation: 'KJV' }, name);
    }
    assert.deepEqual(quotationDiffers(PSALM, psalm.replace('green', 'greene')), { verse: 2, label: 'Psalms 23:1-6', translation: 'KJV' });
  });

  test('a citation that is no passage label gives nothing to check', () => {
    for (const citation of ['Psalms 23:1-6 (KJV)', '\u2014 Psalms 23:1-6', '\u2014 Psalms 23:1-6 (ESV)', '\u2014 see above (KJV)',
      '\u2014 Psalms 23:1-6 and more (KJV)', '\u2014 Psalm 151 (KJV)', '\u2014 Jude 5 (KJV)', '\u2014  (KJV)', '', null, undefined]) {
      assert.equal(quotationDiffers(citation, 'anything at all'), null, JSON.stringify(citation));
    }
  });

  test('restored quotations read true again', () => {
    for (const [citation, edited] of [[PSALM, psalm.replace('green', 'grassy green')], [JOHN, john.replace('God', 'god')],
      [RANGE, range.replace('saved', 'safe')]]) {
      assert.notEqual(quotationDiffers(citation, edited), null, citation);
      const restored = quotationText(citationLabel(citation));
      assert.equal(quotationDiffers(citation, restored.map((v) => `${v.verse} ${v.text}`).join(' ')), null, citation);
    }
  });

  test('a seeded run of one-character edits: each one is found, in the verse it was made in', () => {
    const seed = Number(process.env.TEST_SEED ?? 2323);
    console.log(`one-character edits: seed ${seed} (TEST_SEED)`);
    const rnd = seeded(seed);
    const verses = bible.lookup('Psalm 23').verses;
    for (let round = 0; round < 300; round++) {
      const v = rnd(verses.length);
      const text = verses[v].text;
      const at = rnd(text.length + 1);
      const edit = rnd(3);
      const letter = 'xyzq'[rnd(4)];
      const changed = edit === 0 ? text.slice(0, at) + letter + text.slice(at)
        : edit === 1 ? text.slice(0, at) + text.slice(at + 1) : text.slice(0, at) + letter + text.slice(at + 1);
      if (changed.replace(/\s+/g, ' ').trim() === text || changed === text) continue;
      const page = verses.map((x, i) => `${x.verse} ${i === v ? changed : x.text}`).join(' ');
      assert.deepEqual(quotationDiffers(PSALM, page), { verse: v + 1, label: 'Psalms 23:1-6', translation: 'KJV' },
        `seed ${seed}: ${JSON.stringify(changed)}`);
    }
  });
});

describe('quotationText', () => {
  test('gives the verses as stored, for a label or a citation line', () => {
    assert.deepEqual(quotationText('Psalms 23:1-6'), bible.lookup('Psalm 23').verses);
    assert.deepEqual(quotationText(JOHN), [{ verse: 16, text: john }]);
    assert.deepEqual(quotationText('John 3:16-18').map((v) => v.verse), [16, 17, 18]);
    for (const label of ['nonsense', 'Psalm 151', 'John 3:16 and more', '', null]) assert.equal(quotationText(label), null, label);
    // A copy: changing it changes nothing kept.
    quotationText('John 3:16')[0].text = 'changed';
    assert.equal(quotationText('John 3:16')[0].text, john);
  });

  test('citationLabel reads the label between the dash and the version', () => {
    assert.equal(citationLabel('\u2014 Psalms 23:1-6 (KJV)'), 'Psalms 23:1-6');
    assert.equal(citationLabel(`\u2014${NBSP}John 3:16 \n(KJV) `), 'John 3:16');
    assert.equal(citationLabel('- John 3:16 (KJV)'), null);
    assert.equal(citationLabel('\u2014 John 3:16'), null);
  });
});
