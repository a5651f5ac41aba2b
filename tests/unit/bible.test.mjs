import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { bible, KJV_TEXT } from './load.mjs';
import { seeded, seedFrom } from '../lib/random.mjs';

const { loadBible, isLoaded, scan, refDisplay, isValid, lookup, referenceLabel, search, versesForRef,
  BOOK_ALIASES, normalize, escapeHTML, spellingList, escapeRe, patternMatches, lookupReport, searchQuery } = bible;

let first;
before(async () => {
  first = await loadBible();
});

describe('loading', () => {
  test('installs once; later calls make no request and give the same object', async () => {
    assert.equal(isLoaded(), true);
    assert.equal((await import('./load.mjs')).fetchCount, 1);
    assert.equal(await loadBible(), first);
    assert.equal((await import('./load.mjs')).fetchCount, 1);
  });
});

describe('book table', () => {
  test('198 abbreviations for the 66 books, in file order, none repeated', () => {
    const books = Object.keys(BOOK_ALIASES);
    assert.equal(books.length, 66);
    assert.deepEqual(books, Object.keys(JSON.parse(KJV_TEXT)));
    const all = books.flatMap((b) => [b, ...BOOK_ALIASES[b]]);
    assert.equal(all.length - 66, 198);
    assert.equal(new Set(all.map((s) => s.toLowerCase())).size, 264);
    for (const s of all) assert.match(s, /^[A-Za-z0-9]+( [A-Za-z0-9]+)*$/);
  });

  test('the spelling list runs longest first, ties in book order', () => {
    const list = spellingList();
    assert.deepEqual(list.slice(0, 8), ['Song of Solomon', '1 Thessalonians', '2 Thessalonians', 'II Corinthians',
      'Song of Songs', '1 Corinthians', 'I Corinthians', '2 Corinthians']);
    assert.equal(list[list.length - 1], 'Rv');
    assert.equal(list.slice(-60).filter((s) => s.length === 2)[0], 'Ge');
  });

  test('normalize folds case, dots and white space', () => {
    assert.equal(normalize('1 Sam.'), '1 sam');
    assert.equal(normalize(' Song  of\nSongs '), 'song of songs');
    assert.equal(escapeRe('a.b*(c)'), 'a\\.b\\*\\(c\\)');
  });
});

describe('scan', () => {
  const NUL = '\u0000';
  // [text, expected "Display (start-end)" list]
  const CASES = [
    ['John 3:16', ['John 3:16 (0-9)']],
    ['john 3:16', ['John 3:16 (0-9)']],
    ['JOHN 3:16', ['John 3:16 (0-9)']],
    ['Jn. 3:16', ['John 3:16 (0-8)']],
    ['Jn.3:16', []],
    ['John3:16', []],
    ['1 John 3:16', ['1 John 3:16 (0-11)']],
    ['I John 3:16', ['1 John 3:16 (0-11)']],
    ['i john 3:16', ['1 John 3:16 (0-11)']],
    ['1John 3:16', []],
    ['1  John 3:16', ['1 John 3:16 (0-12)']],
    ['1\nJohn 3:16', ['1 John 3:16 (0-11)']],
    ['11 John 3:16', ['John 3:16 (3-12)']],
    ['I Timothy 3:16; II Chronicles 7:14', []],
    ['Song of Solomon 2:1', ['Song of Solomon 2:1 (0-19)']],
    ['Song of Songs 2:1', ['Song of Solomon 2:1 (0-17)']],
    ['Song 2:1', ['Song of Solomon 2:1 (0-8)']],
    ['sos 2:1', ['Song of Solomon 2:1 (0-7)']],
    ['Canticles 2:1', ['Song of Solomon 2:1 (0-13)']],
    ['Ps 23', ['Psalms 23 (0-5)']],
    ['Psalm 23', ['Psalms 23 (0-8)']],
    ['Psalms 119:176', ['Psalms 119:176 (0-14)']],
    ['Psalm 119:177', []],
    ['Psalm 151', []],
    ['Gen 1:1-3', ['Genesis 1:1-3 (0-9)']],
    ['Gen 1 : 1 - 3', ['Genesis 1:1-3 (0-13)']],
    ['Ex. 20', ['Exodus 20 (0-6)']],
    ['John 3:16-16', ['John 3:16 (0-12)']],
    ['John 3:16-10', []],
    ['John 3:16-99', []],
    // The en dash is a range mark wherever the hyphen is one, with white space around it the same way.
    ['John 3:16\u201318', ['John 3:16-18 (0-12)']],
    ['John 3:16 \u2013 18', ['John 3:16-18 (0-14)']],
    ['Gen 1 : 1\u00a0\u2013\n3', ['Genesis 1:1-3 (0-13)']],
    ['1 Corinthians 13:4\u20137', ['1 Corinthians 13:4-7 (0-20)']],
    ['Psalm 23:1\u20133', ['Psalms 23:1-3 (0-12)']],
    ['John 3:16\u201316', ['John 3:16 (0-12)']],
    ['John 3:16\u201310', []],
    ['John 3:16\u201399', []],
    ['John 3:16\u20131800', ['John 3:16 (0-9)']],
    ['John 3:16\u2013\u201318', ['John 3:16 (0-9)']],
    ['John 3:16-\u201318', ['John 3:16 (0-9)']],
    ['John 3\u20134; John 3-4', ['John 3 (0-6)', 'John 3 (10-16)']],
    ['Gen 1:1\u20133:5', ['Genesis 1:1-3 (0-9)']],
    // No other dash is one: em dash, figure dash, minus sign, hyphen, non-breaking hyphen.
    ['John 3:16\u201418', ['John 3:16 (0-9)']],
    ['John 3:16\u201218', ['John 3:16 (0-9)']],
    ['John 3:16\u221218', ['John 3:16 (0-9)']],
    ['John 3:16\u201018', ['John 3:16 (0-9)']],
    ['John 3:16\u201118', ['John 3:16 (0-9)']],
    ['John 3:16 \u2014 18', ['John 3:16 (0-9)']],
    ['John 3:16,17', ['John 3:16 (0-9)']],
    ['John 3.16', ['John 3 (0-6)']],
    ['John 3:', ['John 3 (0-6)']],
    ['John 3:16a', ['John 3 (0-6)']],
    ['John 3:1600', ['John 3 (0-6)']],
    ['John 3:16-1800', ['John 3:16 (0-9)']],
    ['John 1234; John 3a', []],
    ['John 3:016', ['John 3:16 (0-10)']],
    ['John 003', ['John 3 (0-8)']],
    ['John 0; John 3:0', []],
    ['Jude 5', []],
    ['Jude 1:5', ['Jude 1:5 (0-8)']],
    ['Obadiah 21', []],
    ['1 John 6:1', []],
    ['III John 1:15', []],
    ['Jude 5 John 3:16', ['John 3:16 (7-16)']],
    ['Is 1 John 3:16', ['Isaiah 1 (0-4)', 'John 3:16 (5-14)']],
    ['This is 5 days', ['Isaiah 5 (5-9)']],
    ['I am 5 feet', ['Amos 5 (2-6)']],
    ['I am 30 years old', []],
    ['Job 3; Acts 2; Mark 2', ['Job 3 (0-5)', 'Acts 2 (7-13)', 'Mark 2 (15-21)']],
    ['_John 3:16', []],
    ['\u00e9John 3:16', ['John 3:16 (1-10)']],
    ['John\u00a03:16', ['John 3:16 (0-9)']],
    ['John\u200b 3:16', []],
    [`John${NUL}3:16`, []],
    [`John 3:16${NUL}Gen 1:1`, ['John 3:16 (0-9)', 'Genesis 1:1 (10-17)']],
    ['Gen 1:1-3:5', ['Genesis 1:1-3 (0-9)']],
    ['See John 3:16 and Rom 8:28.', ['John 3:16 (4-13)', 'Romans 8:28 (18-26)']],
    ['', []],
    ['Jo\u017fhua 1:1', []],
    ['Song\u3000of\u2028Songs\ufeff2:1', ['Song of Solomon 2:1 (0-17)']],
  ];

  test('finds exactly the valid references, with their offsets', () => {
    for (const [text, expected] of CASES) {
      const got = scan(text).map((m) => `${refDisplay(m.ref)} (${m.start}-${m.end})`);
      assert.deepEqual(got, expected, JSON.stringify(text));
    }
  });

  test('keeps the parsed numbers, end verse included', () => {
    assert.deepEqual(scan('John 3:16-16')[0].ref, { book: 'John', chapter: 3, startVerse: 16, endVerse: 16 });
    assert.deepEqual(scan('Psalm 23')[0].ref, { book: 'Psalms', chapter: 23, startVerse: null, endVerse: null });
  });

  test('repeated scans do not disturb each other', () => {
    const text = 'Gen 1:1 and Ex 2:2 and Lev 3:3';
    assert.deepEqual(scan(text), scan(text));
    assert.equal(scan(text).length, 3);
  });

  // The shipped matcher (a trie of the spellings, tried only at word starts just before digits)
  // must find exactly what the plain longest-first alternation finds with repeated searches.
  test('the matcher proved against the plain pattern on generated text', (t) => {
    // Written out here rather than taken from the module, so that a change to the module's numbers
    // must be made twice to pass: the range mark is "-" or the en dash, nothing else.
    const numbers = '\\.?\\s+(\\d{1,3})(?:\\s*:\\s*(\\d{1,3})(?:\\s*(?:-|\u2013)\\s*(\\d{1,3}))?)?\\b';
    const plain = new RegExp(`\\b(${spellingList().map((s) => escapeRe(s).replace(/ /g, '\\s+')).join('|')})${numbers}`, 'gi');
    const spellings = spellingList();
    const seed = seedFrom(t, 'MATCHER_SEED', 12345);
    const rnd = seeded(seed);
    const spaces = ['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2000', '\u2005', '\u200a', '\u2028',
      '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
    const dashes = ['-', '-', '\u2013', '\u2013', '\u2014', '\u2012', '\u2212', '\u2010', '\u2011'];
    const pieces = ['.', ':', '-', '\u2013', '\u2014', '\u2212', ',', ';', 'a', 'x', '_', '\u0000', '\u0085', '\u200b', '1', '2', '3', '16', '119',
      '1000', 'I ', 'II ', 'of ', 'é', 'see ', 'Song of ', '1 ', '  \n  '];
    const found = (text) => {
      const out = [];
      patternMatches(text, (m) => out.push([m.index, m[0], m[1], m[2], m[3], m[4]]));
      return out;
    };
    let total = 0;
    let ranges = 0;
    let enDashes = 0;
    for (let round = 0; round < 1500; round++) {
      let text = '';
      const ws = () => (rnd(4) === 0 ? spaces[rnd(spaces.length)].repeat(1 + rnd(3)) : ' ');
      for (let i = 0; i < 40; i++) {
        const r = rnd(14);
        if (r < 3) {
          // Shaped like a reference, with the grammar's optional parts and near misses.
          text += spellings[rnd(spellings.length)].replace(/ /g, ws) + (rnd(4) === 0 ? '.' : '') + ws() +
            String(rnd(40)) + (rnd(2) ? `${rnd(2) ? ws() : ''}:${rnd(3) ? '' : ' '}${rnd(1200)}` : '') +
            (rnd(3) === 0 ? `${rnd(2) ? ws() : ''}${dashes[rnd(dashes.length)]}${rnd(2) ? ws() : ''}${rnd(60)}` : '') +
            pieces[rnd(pieces.length)];
        } else if (r < 5) {
          let sp = spellings[rnd(spellings.length)];
          if (rnd(3) === 0) sp = sp.toUpperCase();
          if (rnd(5) === 0) sp = sp.slice(0, 1 + rnd(sp.length));
          text += sp.replace(/ /g, () => (rnd(3) === 0 ? spaces[rnd(spaces.length)].repeat(1 + rnd(3)) : ' '));
        } else if (r < 6) {
          text += String(rnd(200));
        } else if (r < 8) {
          text += spaces[rnd(spaces.length)].repeat(1 + rnd(20));
        } else {
          text += pieces[rnd(pieces.length)];
        }
      }
      const expected = [...text.matchAll(plain)].map((m) => [m.index, m[0], m[1], m[2], m[3], m[4]]);
      total += expected.length;
      assert.deepEqual(found(text), expected, `seed ${seed} (MATCHER_SEED=${seed} to repeat): ${JSON.stringify(text)}`);
      ranges += expected.filter((m) => m[5] !== undefined).length;
      enDashes += expected.filter((m) => m[5] !== undefined && m[1].includes('\u2013')).length;
    }
    assert.ok(enDashes > 50 && ranges - enDashes > 50, `${ranges} ranges, ${enDashes} with an en dash`);
    assert.ok(total > 2000, `only ${total} matches generated (seed ${seed})`);
  });
});

describe('validation and display', () => {
  test('checks books, chapters and verses against the text', () => {
    const ref = (book, chapter, startVerse = null, endVerse = null) => ({ book, chapter, startVerse, endVerse });
    const cases = [
      [ref('John', 3, 16), true], [ref('John', 21), true], [ref('John', 22), false], [ref('John', 0), false],
      [ref('John', 3, 0), false], [ref('John', 3, 36), true], [ref('John', 3, 37), false],
      [ref('John', 3, 16, 18), true], [ref('John', 3, 18, 16), false], [ref('John', 3, 16, 37), false],
      [ref('Jude', 1, 25), true], [ref('Jude', 5), false], [ref('Gospel', 1), false],
      [ref('toString', 1), false],
    ];
    for (const [r, expected] of cases) assert.equal(isValid(r), expected, JSON.stringify(r));
  });

  test('writes references the way readers expect', () => {
    assert.equal(refDisplay({ book: 'John', chapter: 3, startVerse: 16, endVerse: null }), 'John 3:16');
    assert.equal(refDisplay({ book: 'Genesis', chapter: 1, startVerse: 1, endVerse: 3 }), 'Genesis 1:1-3');
    assert.equal(refDisplay({ book: 'John', chapter: 3, startVerse: 16, endVerse: 16 }), 'John 3:16');
    assert.equal(refDisplay({ book: 'Psalms', chapter: 23, startVerse: null, endVerse: null }), 'Psalms 23');
  });
});

describe('lookup', () => {
  test('gives the passage and its label', () => {
    const cases = [
      ['John 3:16', 'John 3:16', 1], ['Gen 1:1-3', 'Genesis 1:1-3', 3], ['Psalm 23', 'Psalms 23:1-6', 6],
      ['Ps 119', 'Psalms 119:1-176', 176], ['John 3:16-16', 'John 3:16', 1],
      ['see John 3:16 and Gen 1:1', 'John 3:16', 1], ['Jude 5, John 3:16', 'John 3:16', 1],
    ];
    for (const [text, label, count] of cases) {
      const p = lookup(text);
      assert.equal(referenceLabel(p), label, text);
      assert.equal(p.verses.length, count, text);
    }
    assert.deepEqual(lookup('John 11:35'), { book: 'John', chapter: 11, verses: [{ verse: 35, text: 'Jesus wept.' }] });
  });

  test('an en dash range gives the whole range, as the hyphen does', () => {
    for (const [text, label, count] of [['1 Corinthians 13:4\u20137', '1 Corinthians 13:4-7', 4],
      ['Psalm 23:1\u20133', 'Psalms 23:1-3', 3], ['John 3:16 \u2013 18', 'John 3:16-18', 3], ['John 3:16\u201418', 'John 3:16', 1]]) {
      const p = lookup(text);
      assert.equal(referenceLabel(p), label, text);
      assert.equal(p.verses.length, count, text);
    }
  });

  test('lookupReport: the passage lookup gives, and the typed text it left out', () => {
    // [typed, label or null, what was left out or null]
    const CASES = [
      ['John 3:16, 18', 'John 3:16', ', 18'],
      ['John 3:16', 'John 3:16', null],
      ['  John 3:16.  ', 'John 3:16', null],
      ['(John 3:16);', 'John 3:16', null],
      ['\u201cJohn 3:16\u201d', 'John 3:16', null],
      ["'John 3:16'!?\u2026", 'John 3:16', null],
      ['[Psalm 23]\u00a0\n', 'Psalms 23:1-6', null],
      ['John 3:16\u201318', 'John 3:16-18', null],
      ['John 3:16\u201418', 'John 3:16', '\u201418'],
      ['John 3:16-18a', 'John 3:16', '-18a'],
      ['John 3:16 and Gen 1:1  ', 'John 3:16', 'and Gen 1:1'],
      ['John 3:16 KJV', 'John 3:16', 'KJV'],
      ['John 3:16 (KJV)', 'John 3:16', '(KJV)'],
      ['John 3:16,', 'John 3:16', null],
      ['see John 3:16', 'John 3:16', null],
      ['Jude 5, John 3:16', 'John 3:16', null],
      ['Jude 5', null, null],
      ['', null, null],
      ['Psalm 151, 2', null, null],
    ];
    for (const [typed, label, unused] of CASES) {
      const report = lookupReport(typed);
      assert.deepEqual(report.passage, lookup(typed), JSON.stringify(typed));
      assert.equal(report.passage === null ? null : referenceLabel(report.passage), label, JSON.stringify(typed));
      assert.equal(report.unused, unused, JSON.stringify(typed));
    }
    assert.deepEqual(lookupReport(undefined), { passage: null, unused: null });
  });

  test('gives null when nothing valid is named', () => {
    for (const text of ['Jude 5', '', '   ', 'Psalm 151', 'no reference']) assert.equal(lookup(text), null, text);
  });

  test('versesForRef clamps to the chapter', () => {
    const v = versesForRef({ book: 'John', chapter: 3, startVerse: 35, endVerse: 99 });
    assert.deepEqual(v.map((x) => x.verse), [35, 36]);
    assert.deepEqual(versesForRef({ book: 'John', chapter: 99, startVerse: null, endVerse: null }), []);
  });
});

describe('search', () => {
  test('matches case-insensitively inside words, brackets and end spaces included', () => {
    for (const phrase of ['jesus wept', 'Jesus wept', 'JESUS WEPT']) {
      assert.deepEqual(search(phrase), [{ ref: 'John 11:35', text: 'Jesus wept.' }], phrase);
    }
    const selah = search('selah', 1000);
    assert.equal(selah.length, 82);
    assert.equal(selah[0].ref, 'Genesis 5:21');
    assert.deepEqual(search('darkness was upon'), []);
    assert.deepEqual(search('darkness [was] upon').map((h) => h.ref), ['Genesis 1:2']);
    const love = search('love');
    assert.equal(love.length, 100);
    assert.equal(love[0].ref, 'Genesis 22:2');
    assert.equal(love[99].ref, 'Psalms 52:4');
    assert.equal(search('love', 1000).length, 546);
    const spaced = search(' love ', 1000);
    assert.equal(spaced.length, 211);
    assert.equal(spaced[0].ref, 'Genesis 29:20');
  });

  test('finds nothing for blank, doubled-space or digit phrases; honours the limit', () => {
    for (const phrase of ['', '   ', 'the  lord', '3', '16']) assert.deepEqual(search(phrase), [], JSON.stringify(phrase));
    assert.equal(search('the', 7).length, 7);
    assert.equal(search('jesus wept', 7).length, 1);
  });

  test('finds exactly what lower-casing every verse would find', () => {
    const books = JSON.parse(KJV_TEXT);
    const plainSearch = (phrase, limit) => {
      const needle = phrase.toLowerCase();
      const out = [];
      for (const [book, chapters] of Object.entries(books)) {
        chapters.forEach((verses, c) => verses.forEach((text, v) => {
          if (out.length < limit && text.toLowerCase().includes(needle)) out.push({ ref: `${book} ${c + 1}:${v + 1}`, text });
        }));
      }
      return out;
    };
    // The Kelvin sign lower-cases to "k"; the long s and the dotted capital I match no ASCII.
    for (const phrase of ['love', ' Love ', 'LORD GOD', 'selah', '[was]', '(', '?', 'e', '\u212a', 'jo\u017fhua', '\u0130', 'a.b']) {
      assert.deepEqual(search(phrase, 5000), plainSearch(phrase, 5000), JSON.stringify(phrase));
    }
  });

  test('searchQuery reads curly quotes as the straight ones the text writes', () => {
    const CASES = [
      ['my brother\u2019s keeper', "my brother's keeper"],
      ['\u2018Am\u2019 I \u201cmy\u201d', '\'Am\' I "my"'],
      ['plain', 'plain'],
      ['\u201a\u201e\u2032 stay', '\u201a\u201e\u2032 stay'],
    ];
    for (const [typed, read] of CASES) assert.equal(searchQuery(typed), read, typed);
    assert.deepEqual(search(searchQuery('my brother\u2019s keeper')).map((h) => h.ref), ['Genesis 4:9']);
    assert.deepEqual(search('my brother\u2019s keeper'), []);
  });

  test('hits keep the stored text', () => {
    const [hit] = search('IN THE BEGINNING GOD');
    assert.deepEqual(hit, { ref: 'Genesis 1:1', text: 'In the beginning God created the heaven and the earth.' });
  });
});

test('escapeHTML escapes only &, < and >', () => {
  assert.equal(escapeHTML(`a & <b> "c" 'd'`), `a &amp; &lt;b&gt; "c" 'd'`);
});
