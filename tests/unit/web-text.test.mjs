// The World English Bible as the build takes it from Debian's SWORD module, against the same verses
// read from the module by another of SWORD's own programs (diatheke): the same letters, the KJV's
// numbering, nothing run together where the module's markup stood.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD } from '../lib/harness.mjs';

const WEB = JSON.parse(readFileSync(join(BUILD, 'shell', 'generated', 'web.json'), 'utf8'));
const KJV = JSON.parse(readFileSync(new URL('../../src/assets/kjv.json', import.meta.url), 'utf8'));

// The module's name as Debian installs it: the one whose abbreviation is WEB, as the build finds it.
const MODS = '/usr/share/sword/mods.d';
const MODULE = readdirSync(MODS).map((f) => readFileSync(join(MODS, f), 'utf8'))
  .find((conf) => /^Abbreviation=WEB$/m.test(conf)).match(/^\[(.+)\]$/m)[1];

// SWORD reads a configuration of the user's own from HOME: a folder of the test's, so none is read.
const HOME = mkdtempSync(join(tmpdir(), 'web-text-'));
after(() => rmSync(HOME, { recursive: true, force: true }));

// A verse as diatheke prints it (plain, no Strong's numbers): what follows "Book C:V: " up to the
// module's name; a title the module puts before a verse comes before that prefix and is left out.
function moduleVerse(key) {
  const out = execFileSync('diatheke', ['-b', MODULE, '-f', 'plain', '-k', key], { encoding: 'utf8', env: { ...process.env, HOME } });
  const m = /^\s*[^\n:]+ \d+:\d+: ([^]*?)\n?\(\S+\)\s*$/m.exec(out);
  assert.ok(m, `diatheke's answer for ${key}: ${out}`);
  return m[1];
}

const ours = (ref) => {
  const [, book, c, v] = /^(.+) (\d+):(\d+)$/.exec(ref);
  return WEB[book][c - 1][v - 1];
};

// Letters and digits only, lower-cased: the words as read, whatever the spacing and typography.
const letters = (s) => s.toLowerCase().replace(/[^a-z0-9]/g, '');

test('verses taken from the module read as the module reads them, in the KJV numbering', () => {
  // [our verses, the module's verses that hold the same words]
  const CASES = [
    [['Genesis 1:1'], ['Genesis 1:1']],
    [['Psalms 23:1'], ['Psalms 23:1']],
    [['John 3:16'], ['John 3:16']],
    [['Acts 8:37'], ['Acts 8:37']],
    [['1 John 5:7'], ['I John 5:7']],
    // The module's last verse of 3 John is empty; the KJV's 1:14 holds its words.
    [['3 John 1:14'], ['III John 1:14', 'III John 1:15']],
    // The doxology stands at the end of Romans 14 in the module, as 16:25-27 in the KJV.
    [['Romans 14:23', 'Romans 16:25', 'Romans 16:26', 'Romans 16:27'], ['Romans 14:23', 'Romans 16:25', 'Romans 16:26', 'Romans 16:27']],
    [['Revelation 12:17', 'Revelation 13:1'], ['Revelation of John 12:17', 'Revelation of John 12:18', 'Revelation of John 13:1']],
  ];
  for (const [mine, theirs] of CASES) {
    assert.equal(letters(mine.map(ours).join(' ')), letters(theirs.map(moduleVerse).join(' ')), mine.join(', '));
  }
  assert.equal(ours('Acts 8:37'), '', 'a KJV verse the module does not have holds no text');
  assert.match(ours('Romans 16:25'), /^Now to him who is able to establish you/);
  assert.match(ours('John 3:16'), /his only born Son, that/);
  assert.match(ours('Genesis 1:1'), /^In the beginning, God created the heavens and the earth\.$/);
});

test('the KJV\'s shape: its books in its order, its chapters and verses', () => {
  assert.deepEqual(Object.keys(WEB), Object.keys(KJV));
  for (const book of Object.keys(KJV)) {
    assert.deepEqual(WEB[book].map((c) => c.length), KJV[book].map((c) => c.length), book);
  }
  const verses = Object.values(WEB).flat(2);
  // No words run together where a tag or note stood, and the KJV's typography.
  assert.deepEqual(verses.filter((v) => /[a-z][A-Z]|[.,;:!?][A-Za-z]/.test(v)), []);
  assert.deepEqual(verses.filter((v) => /[^\x20-\x7e]|\s\s|^\s|\s$/.test(v)), []);
  assert.equal(verses.filter((v) => v === '').length, 4);
});
