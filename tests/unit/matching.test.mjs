// Find and replace's matching: white space as one space, case and diacritics ignored with "Aa"
// off, whole words, block separators, replacements in the match's letter case, and offsets that
// lead back to exactly the original characters.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { seeded } from '../lib/random.mjs';

const { prepare, findAll, caseLike } = await import('../../src/readers/matching.js');
// What find did before it read text as a reader does: a lower-cased indexOf, which on plain ASCII
// text is right, and so the answer there.
function plainFind(text, query, matchCase) {
  const hay = matchCase ? text : text.toLowerCase();
  const needle = matchCase ? query : query.toLowerCase();
  const found = [];
  for (let at = hay.indexOf(needle); at !== -1 && needle; at = hay.indexOf(needle, at + needle.length)) {
    found.push([at, at + needle.length]);
  }
  return found;
}

const NUL = '\u0000';
const NBSP = '\u00a0';
const slices = (text, found) => found.map(([s, e]) => text.slice(s, e));
const search = (text, query, { matchCase = false, wholeWords = false } = {}) =>
  findAll(prepare(text, { matchCase }), query, { matchCase, wholeWords });

describe('prepare', () => {
  test('folds white space runs to one space and maps every unit back to its character', () => {
    // [text, match case, folded, map]
    const CASES = [
      [`A${NBSP}${NBSP}b\tC`, false, 'a b c', [0, 1, 3, 4, 5, 6]],
      [`A${NBSP}${NBSP}b\tC`, true, 'A b C', [0, 1, 3, 4, 5, 6]],
      [`a \n${NUL} b`, false, `a ${NUL} b`, [0, 1, 3, 4, 5, 6]],
      ['\u1f00\u03b3\u03ac', false, '\u03b1\u03b3\u03b1', [0, 1, 2, 3]],
      ['e\u0301x', false, 'ex', [0, 2, 3]],
      ['e\u0301x', true, 'e\u0301x', [0, 1, 2, 3]],
      ['\u00e9', true, 'e\u0301', [0, 0, 1]],
      ['Stra\u00dfe', false, 'strasse', [0, 1, 2, 3, 4, 4, 5, 6]],
      ['lo\u00adve', false, 'love', [0, 1, 3, 4, 5]],
      ['a\ud835\udd18b', false, 'a\ud835\udd18b', [0, 1, 1, 3, 4]],
      ['', false, '', [0]],
    ];
    for (const [text, matchCase, folded, map] of CASES) {
      const p = prepare(text, { matchCase });
      assert.equal(p.text, folded, JSON.stringify(text));
      assert.deepEqual([...p.map], map, JSON.stringify(text));
      assert.ok(p.map instanceof Int32Array);
      assert.equal(p.matchCase, matchCase);
    }
  });

  test('a large text comes out the same as the same text prepared in pieces', () => {
    // The buffers are reused and grown between calls; what was prepared before stays as it was.
    const small = prepare('Ἀγάπη  ΣΟΦΊΑ', {});
    const piece = 'In the beginning\u00a0\u00a0 was the Word, ἐν ἀρχῇ ἦν ὁ λόγος; שָׁלוֹם Straße 😀\u0000';
    const big = piece.repeat(5000);
    const whole = prepare(big, {});
    const one = prepare(piece, {});
    assert.equal(whole.text, one.text.repeat(5000));
    assert.equal(whole.map.length, one.text.length * 5000 + 1);
    for (let k = 0; k < 5000; k += 997) {
      for (let i = 0; i < one.text.length; i++) assert.equal(whole.map[k * one.text.length + i], one.map[i] + k * piece.length);
    }
    assert.equal(small.text, 'αγαπη σοφια');
  });
});

describe('findAll', () => {
  // [text, query, options, the matched original text, in order]
  const CASES = [
    // White space: a no-break space is a space, any run is one space, in the text and the query.
    [`He seeks${NBSP}them`, 'seeks them', {}, [`seeks${NBSP}them`]],
    [`seeks \u00a0\n\t them`, 'seeks them', {}, [`seeks \u00a0\n\t them`]],
    ['seeks them', 'seeks   them', {}, ['seeks them']],
    [`seeks${NBSP}them`, `seeks${NBSP}them`, { matchCase: true }, [`seeks${NBSP}them`]],
    ['seeksthem', 'seeks them', {}, []],
    ['a  b', ' ', {}, ['  ']],
    // Block separators: never inside a match.
    [`seeks${NUL}them`, 'seeks them', {}, []],
    [`love${NUL}love`, 'love', {}, ['love', 'love']],
    [`a ${NUL} b`, 'a b', {}, []],
    [`a${NUL}b`, `a${NUL}b`, {}, []],
    // Letter case.
    ['Grace upon grace; GRACE', 'grace', {}, ['Grace', 'grace', 'GRACE']],
    ['Grace upon grace; GRACE', 'grace', { matchCase: true }, ['grace']],
    ['Straße STRASSE', 'strasse', {}, ['Straße', 'STRASSE']],
    ['STRASSE', 'straße', {}, ['STRASSE']],
    ['ß', 's', {}, []],
    ['İstanbul and istanbul', 'ISTANBUL', {}, ['İstanbul', 'istanbul']],
    ['aaaa', 'aa', {}, ['aa', 'aa']],
    ['a.b axb a.b', 'a.b', {}, ['a.b', 'a.b']],
    // Greek: accents, breathings, iota subscript and final sigma, precomposed or not.
    ['ἀγάπη', 'αγαπη', {}, ['ἀγάπη']],
    ['ΑΓΆΠΗ', 'αγαπη', {}, ['ΑΓΆΠΗ']],
    ['α\u0313\u0301γαπη', 'αγαπη', {}, ['α\u0313\u0301γαπη']],
    ['Ἐν ἀρχῇ ἦν ὁ λόγος', 'εν αρχη', {}, ['Ἐν ἀρχῇ']],
    ['ὁ λόγος.', 'λογοσ', {}, ['λόγος']],
    ['ἀγάπη', 'αγαπη', { matchCase: true }, []],
    ['ἀγάπη', 'ἀγάπη'.normalize('NFD'), { matchCase: true }, ['ἀγάπη']],
    // Hebrew: vowel points, dagesh, shin dot and cantillation; the maqaf is no point and stays.
    ['שָׁלוֹם', 'שלום', {}, ['שָׁלוֹם']],
    ['בְּרֵאשִׁ֖ית בָּרָ֣א אֱלֹהִ֑ים', 'בראשית ברא', {}, ['בְּרֵאשִׁ֖ית בָּרָ֣א']],
    ['כָּל־הָאָרֶץ', 'כל־הארץ', {}, ['כָּל־הָאָרֶץ']],
    ['כָּל־הָאָרֶץ', 'כל הארץ', {}, []],
    ['\ufb2a', 'ש', {}, ['\ufb2a']],
    // Latin diacritics; the exact mode still reads composed and decomposed forms alike.
    ['café cafe\u0301 CAFE', 'cafe', {}, ['café', 'cafe\u0301', 'CAFE']],
    ['café cafe\u0301 cafe', 'café', { matchCase: true }, ['café', 'cafe\u0301']],
    ['café cafe\u0301', 'cafe', { matchCase: true }, []],
    // A mark that is part of a letter (an Indic vowel sign) is not an accent: no base without it.
    ['कि क', 'क', {}, ['क']],
    // Invisible characters between letters are passed over and taken along.
    ['lo\u00adve wo\u200brd', 'love word', {}, ['lo\u00adve wo\u200brd']],
    // Curly quotes read as straight ones, as they are typed, unless the case must match.
    ['my brother’s keeper', "brother's", {}, ['brother’s']],
    ['my brother’s keeper', "brother's", { matchCase: true }, []],
    ['“Amen”', '"amen"', {}, ['“Amen”']],
    // Characters outside the basic plane.
    ['𝔘 love 😀 and 😀', '😀', {}, ['😀', '😀']],
    // Whole words: no letter, mark or digit right before or after.
    ['Love loved beloved love’s love2 _love_ élove love\u0301 love', 'love', { wholeWords: true },
      ['Love', 'love', 'love', 'love\u0301', 'love']],
    ['God is love', 'is love', { wholeWords: true }, ['is love']],
    ['ἀγάπης ἀγάπη', 'αγαπη', { wholeWords: true }, ['ἀγάπη']],
    ['loveloveLove love', 'love', { wholeWords: true }, ['love']],
    ['lovely', 'love', { wholeWords: true }, []],
    ['love them; gloves them', 'love ', { wholeWords: true }, ['love ']],
    ['gloves them; love thee', ' the', { wholeWords: true }, []],
    ['gloves them', ' them', { wholeWords: true }, [' them']],
    ['(love)', '(love)', { wholeWords: true }, ['(love)']],
    ['ab ab', 'ab', { wholeWords: true, matchCase: true }, ['ab', 'ab']],
    // Nothing to look for.
    ['any text', '', {}, []],
    ['any text', '\u0301', {}, []],
    ['', 'x', {}, []],
  ];

  test('the table', () => {
    for (const [text, query, options, expected] of CASES) {
      const found = search(text, query, options);
      assert.deepEqual(slices(text, found), expected, `${JSON.stringify(query)} in ${JSON.stringify(text)} ${JSON.stringify(options)}`);
      let last = 0;
      for (const [s, e] of found) {
        assert.ok(s >= last && e > s, 'in order, not overlapping');
        last = e;
      }
    }
  });

  test('offsets lead back to exactly the original characters', () => {
    const text = `ǅemal: İs ἀγάπη${NBSP} ${NBSP}x\u0000שָׁלוֹם 😀 x`;
    assert.deepEqual(search(text, 'x'), [[18, 19], [31, 32]]);
    assert.deepEqual(search(text, 'is αγαπη x'), [[7, 19]]);
    assert.deepEqual(search(text, 'שלום'), [[20, 27]]);
    assert.deepEqual(search(text, '😀 X'), [[28, 32]]);
    assert.deepEqual(search(text, 'ǆemal: i'), [[0, 8]]);
    assert.deepEqual(search(text, 'dzemal'), []);
  });

  test('one prepared text serves many queries; the wrong mode is refused', () => {
    const p = prepare('Love love LOVE', { matchCase: false });
    assert.equal(findAll(p, 'love').length, 3);
    assert.equal(findAll(p, 'love', { wholeWords: true }).length, 3);
    assert.equal(findAll(p, 'LOVE').length, 3);
    assert.throws(() => findAll(p, 'love', { matchCase: true }), /other letter-case mode/);
  });

  test('on plain text it finds what a lower-cased indexOf finds', () => {
    const words = ['grace', 'Grace', 'GRACE', 'peace', 'the', 'The', 'a', 'an', 'and', 'x', 'love', 'Loved', 'ab', 'ba'];
    const seed = Number(process.env.TEST_SEED ?? 4242);
    console.log(`plain text comparison: seed ${seed} (TEST_SEED)`);
    const rnd = seeded(seed);
    for (let round = 0; round < 300; round++) {
      let text = '';
      for (let i = 0; i < 60; i++) text += words[rnd(words.length)] + ['', ' ', '.', ', ', NUL, 'a'][rnd(6)];
      const query = rnd(2) ? words[rnd(words.length)] : text.slice(rnd(text.length)).slice(0, 1 + rnd(6));
      if (/\s\s|\u0000/.test(query) || query.trim() !== query) continue;
      for (const matchCase of [false, true]) {
        assert.deepEqual(search(text, query, { matchCase }), plainFind(text, query, matchCase),
          `seed ${seed}: ${JSON.stringify(query)} in ${JSON.stringify(text)}`);
      }
    }
  });

  test('on seeded mixed text every match folds to the query, and every place the query was taken from is found', () => {
    const pieces = ['love', 'Love', 'LOVE', 'ἀγάπη', 'ΑΓΆΠΗ', 'α\u0313γαπη', 'שָׁלוֹם', 'שלום', 'Straße', 'STRASSE', 'ß',
      'café', 'cafe\u0301', 'İs', '😀', '𝔘', 'कि', 'क', 'x', 'e', '\u0301', '’', "'", '.', ' ', '  ', NBSP, '\n', '\t',
      NUL, '\u00ad', '\u200b', '\ufeff', '\ufb2a', 'ǅ', 'ς', 'σ'];
    const seed = Number(process.env.TEST_SEED ?? 777);
    console.log(`mixed text: seed ${seed} (TEST_SEED)`);
    const rnd = seeded(seed);
    let matches = 0;
    let owned = 0;
    for (let round = 0; round < 400; round++) {
      let text = '';
      for (let i = 0; i < 30; i++) text += pieces[rnd(pieces.length)];
      const matchCase = rnd(3) === 0;
      const wholeWords = rnd(3) === 0;
      const p = prepare(text, { matchCase });
      // The query: a stretch of the text from one character boundary to another.
      const cps = [...text];
      const from = rnd(cps.length);
      const taken = cps.slice(from, from + 1 + rnd(6)).join('');
      const at = cps.slice(0, from).join('').length;
      const needle = prepare(taken, { matchCase }).text;
      const found = findAll(p, taken, { matchCase, wholeWords });
      const where = `seed ${seed}, round ${round}: ${JSON.stringify(taken)} in ${JSON.stringify(text)}`;
      let last = 0;
      for (const [s, e] of found) {
        assert.ok(s >= last && e > s, `in order, not overlapping; ${where}`);
        last = e;
        assert.equal(prepare(text.slice(s, e), { matchCase }).text, needle, where);
        assert.ok(!text.slice(s, e).includes(NUL), where);
        assert.ok(!/[\udc00-\udfff]/.test(text[s]) && !/[\ud800-\udbff]/.test(text[e - 1]), `whole pairs; ${where}`);
        matches++;
      }
      // Where the query came from it is found, or an earlier match overlaps that place, unless the
      // place cuts a character's folding or marks, is not a whole word, or holds nothing to find.
      const end = at + taken.length;
      const own = p.map.indexOf(at) >= 0 && (p.map.indexOf(end) >= 0 || end === text.length);
      const marked = /^\p{M}/u.test(text.slice(end));
      const part = /[\p{L}\p{M}\p{N}]/u;
      const wordy = wholeWords && ((part.test(String.fromCodePoint(text.codePointAt(at))) && part.test([...text.slice(0, at)].pop() ?? '')) ||
        (part.test([...taken].pop()) && part.test(String.fromCodePoint(text.codePointAt(end) ?? 32))));
      if (own && !marked && !wordy && needle.length > 0 && !needle.includes(NUL) && /^\S/.test(needle) && /\S$/.test(needle)) {
        assert.ok(found.some(([s, e]) => s < end && e > at), `the own place is found; ${where}`);
        owned++;
      }
    }
    assert.ok(matches > 300 && owned > 150, `only ${matches} matches, ${owned} own places`);
  });
});

describe('caseLike', () => {
  test('the replacement takes the match\'s case form', () => {
    // [matched, typed, result]
    const CASES = [
      ['LOVE', 'grace', 'GRACE'],
      ['Love', 'grace', 'Grace'],
      ['love', 'grace', 'grace'],
      ['love', 'Grace', 'Grace'],
      ['Love', 'GRACE', 'GRACE'],
      ['LoVE', 'grace', 'Grace'],
      ['lOVE', 'grace', 'grace'],
      ['LOVE', 'grace of God', 'GRACE OF GOD'],
      ['Love', '“grace”', '“Grace”'],
      ['I', 'we', 'We'],
      ['“Love', 'grace', 'Grace'],
      ['ΑΓΆΠΗ', 'χάρις', 'ΧΆΡΙΣ'],
      ['Ἀγάπη', 'χάρις', 'Χάρις'],
      ['3:16', 'x', 'x'],
      ['Love', '', ''],
      ['Love', '42', '42'],
    ];
    for (const [matched, typed, result] of CASES) assert.equal(caseLike(matched, typed), result, `${matched} -> ${typed}`);
    assert.equal(caseLike('LOVE', 'grace', { matchCase: true }), 'grace');
  });
});
