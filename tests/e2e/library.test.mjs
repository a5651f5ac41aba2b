// The library: a folder of documents in every format, made by other programs (python-docx, odfpy),
// indexed by the running program and searched in its Library tab; kept current as files come, change,
// move and go; its index (read back by sqlite3) made anew when damaged; its Scripture index written.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, renameSync, rmSync, symlinkSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { APP, Harness, settlesTo, waitUntil } from '../lib/harness.mjs';
import { PYTHON } from '../lib/python.mjs';
import { Key } from '../lib/webdriver.mjs';

const run = promisify(execFile);

const h = new Harness();
let s;
let folder;
let index;

// Word and OpenDocument files as a word processor writes them: python-docx and odfpy, each document
// a heading and paragraphs.
const MAKE_OFFICE = `
import json, sys
from docx import Document
from odf.opendocument import OpenDocumentText
from odf.text import H, P
for path, heading, paras in json.loads(sys.argv[1]):
    if path.endswith('.docx'):
        d = Document()
        d.add_heading(heading, level=1)
        for p in paras:
            d.add_paragraph(p)
        d.save(path)
    else:
        d = OpenDocumentText()
        d.text.addElement(H(outlinelevel=1, text=heading))
        for p in paras:
            d.text.addElement(P(text=p))
        d.save(path)
`;

const DOCS = {
  'Romans.docx': ['Grace Abounding', ['Paul writes in Rom 5:8 that God commendeth his love.', 'Peace with God: Romans 5:1.']],
  'John.odt': ['Born Again', ['John 3:16-18 tells of the Son given.']],
  'Shepherd.html': '<!doctype html><html><body><h1>The Shepherd</h1><p>Psalm 23, and the lighthouse keeper who kept his lamp.</p></body></html>',
  'notes.txt': 'A lighthouse keeper story.\nSee Romans 8:28 and John 3:16.\n',
  'sub/Creation.htm': '<html><body><h2>In the Beginning</h2><p>Genesis 1:1 opens it all.</p></body></html>',
  '.drafts/hidden.txt': 'Hidden: Romans 5:8 and the lighthouse keeper.\n',
  'sub/.secret.txt': 'Hidden too: Romans 5:8.\n',
  'Broken.docx': 'this is not a zip at all',
};
// A few dozen more, in every format, each citing one chapter of Genesis.
const FILLER = Array.from({ length: 24 }, (_, i) => i + 2);

before(async () => {
  await h.start();
  folder = join(h.tmp, 'home', 'Sermons');
  index = join(h.tmp, 'cache', 'tessaline', 'library.sqlite');
  mkdirSync(join(folder, 'sub'), { recursive: true });
  mkdirSync(join(folder, '.drafts'), { recursive: true });
  const office = [];
  for (const [name, body] of Object.entries(DOCS)) {
    if (Array.isArray(body)) office.push([join(folder, name), ...body]);
    else writeFileSync(join(folder, name), body);
  }
  for (const n of FILLER) {
    const ext = ['txt', 'html', 'docx', 'odt'][n % 4];
    const text = `Filler ${n}: the word of the Lord in Genesis ${n}:1.`;
    const path = join(folder, 'sub', `filler-${n}.${ext}`);
    if (ext === 'docx' || ext === 'odt') office.push([path, `Filler ${n}`, [text]]);
    else writeFileSync(path, ext === 'html' ? `<p>${text}</p>` : text);
  }
  await run(PYTHON, ['-c', MAKE_OFFICE, JSON.stringify(office)]);
  // A folder linking back to its parent: walked once, never in a loop.
  symlinkSync('..', join(folder, 'sub', 'loop'));
  mkdirSync(join(h.tmp, 'config', 'tessaline'), { recursive: true });
  writeFileSync(join(h.tmp, 'config', 'tessaline', 'settings.ini'), `[library]\nfolder=${folder}\n`);
  s = await h.launch();
});
after(async () => {
  if (s) await s.quit();
  await h.stop();
});

const VISIBLE = 8 + FILLER.length - 2;
const rel = (path) => path.slice(folder.length + 1);

// The documents the list shows, by their paths under the folder.
const listed = (session = s) => session.run(`return [...document.querySelectorAll('#library-list li')]
  .map((li) => li.dataset.path)`).then((paths) => paths.map(rel).sort());

// Searches as the writer types: the box's value given, and the results once they answer it.
async function search(query, session = s) {
  await session.run(`const box = document.getElementById('library-search');
    box.value = args[0];
    box.dispatchEvent(new Event('input', { bubbles: true }));`, query);
  await waitUntil(session, `const r = document.getElementById('library-results');
    return !r.hidden && r.dataset.query === args[0]`.replace('args[0]', JSON.stringify(query)));
  return session.run(`return [...document.querySelectorAll('#library-results li')].map((li) => ({
    path: li.dataset.path, meta: li.querySelector('.library-meta').textContent,
    context: li.querySelector('.library-context')?.textContent ?? '',
    marked: li.querySelector('.library-context mark')?.textContent ?? '' }))`);
}

async function clearSearch(session = s) {
  await session.run(`const box = document.getElementById('library-search');
    box.value = '';
    box.dispatchEvent(new Event('input', { bubbles: true }));`);
  await waitUntil(session, "return document.getElementById('library-results').hidden");
}

const paths = (hits) => hits.map((h0) => rel(h0.path)).sort();

async function libraryReady(session = s, count = VISIBLE) {
  await waitUntil(session, `return document.querySelectorAll('#library-list li').length === ${count} &&
    document.getElementById('library-progress').textContent === ''`, { timeout: 60000 });
}

test('Ctrl+Shift+L shows the Library tab with every document, hidden ones left out, the unreadable one with why', async () => {
  await s.run("document.getElementById('editor').focus()");
  await s.chord(Key.CONTROL, Key.SHIFT, 'l');
  await waitUntil(s, `return !document.getElementById('library-view').hidden &&
    document.activeElement === document.getElementById('library-search') &&
    document.getElementById('tab-library').getAttribute('aria-selected') === 'true'`);
  await libraryReady();
  const list = await listed();
  assert.ok(!list.some((p) => p.includes('.drafts') || p.includes('.secret')), 'hidden files are skipped');
  assert.ok(!list.some((p) => p.includes('loop/')), 'a folder linked back to its parent is walked once');
  const info = await s.run(`const items = [...document.querySelectorAll('#library-list li')];
    const at = (name) => items.find((li) => li.dataset.path.endsWith(name));
    return { romans: at('/Romans.docx').querySelector('.library-title').textContent,
      notes: at('/notes.txt').querySelector('.library-title').textContent,
      broken: at('/Broken.docx').querySelector('.library-why')?.textContent }`);
  assert.deepEqual(info, { romans: 'Grace Abounding', notes: 'notes.txt', broken: 'Cannot be read: it is not a Word document' });
  // The index the program wrote is a real SQLite database, in write-ahead-log mode.
  const { stdout } = await run('sqlite3', [index, 'PRAGMA journal_mode; SELECT count(*) FROM documents;']);
  assert.deepEqual(stdout.trim().split('\n'), ['wal', String(VISIBLE)]);
});

test('a table of searches: words, references of every form, ranges crossing the cited verses, a book alone', async () => {
  const cases = [
    ['lighthouse keeper', ['Shepherd.html', 'notes.txt']],
    ['COMMENDETH', ['Romans.docx']],
    ['"keeper story"', ['notes.txt']],
    ['lighthouse Hezekiah', []],
    ['Romans 5', ['Romans.docx']],
    ['Rom 5:8', ['Romans.docx']],
    ['Rom 5:2-7', []],
    ['Romans 5:1-8', ['Romans.docx']],
    ['John 3:16-18', ['John.odt', 'notes.txt']],
    ['Jn 3:17', ['John.odt']],
    ['Psalm 23', ['Shepherd.html']],
    ['Ps 23:4', ['Shepherd.html']],
    ['Romans', ['Romans.docx', 'notes.txt']],
    ['Genesis 1:1', ['sub/Creation.htm']],
    ['Gen 3', ['sub/filler-3.odt']],
  ];
  for (const [query, expected] of cases) assert.deepEqual(paths(await search(query)), expected, query);
  // Each says how often it cites the passage, and shows the line where it does, the match marked.
  const [romans] = await search('Romans 5');
  assert.match(romans.meta, /cited 2 times$/);
  assert.equal(romans.marked, 'Rom 5:8');
  assert.match(romans.context, /Paul writes in Rom 5:8 that God commendeth his love\./);
  const [words] = await search('commendeth');
  assert.equal(words.marked, 'commendeth');
});

test('choosing a document opens it as Open does', async () => {
  await search('Psalm 23');
  await s.click('#library-results li');
  await waitUntil(s, `return document.getElementById('editor').textContent.includes('lighthouse keeper') &&
    document.getElementById('status-file').textContent.includes('Shepherd.html')`);
});

test('a file added, changed, renamed and deleted while the program runs', async () => {
  const file = join(folder, 'sub', 'New Sermon.txt');
  writeFileSync(file, 'Contend for the faith: Jude 1:3.\n');
  await settlesTo(async () => paths(await search('Jude')), ['sub/New Sermon.txt'], 'added');
  writeFileSync(file, 'Pride deceives: Obadiah 1:3.\n');
  await settlesTo(async () => [paths(await search('Jude')), paths(await search('Obadiah'))], [[], ['sub/New Sermon.txt']], 'changed');
  const moved = join(folder, 'Renamed.txt');
  renameSync(file, moved);
  await settlesTo(async () => paths(await search('Obadiah')), ['Renamed.txt'], 'renamed');
  rmSync(moved);
  await settlesTo(async () => paths(await search('Obadiah')), [], 'deleted');
  await clearSearch();
  await libraryReady();
});

test('the Scripture index lists every passage in the Bible\'s order and counts what is never cited', async () => {
  const out = h.path('index.html');
  await s.run("document.querySelector('button[data-cmd=\"scripture-index\"]').click()");
  await h.answerSave(out);
  await waitUntil(s, "return document.getElementById('status-info').textContent.includes('index.html')");
  const html = readFileSync(out, 'utf8');
  const refs = [...html.matchAll(/<span class="ref">([^<]+)<\/span>/g)].map((m) => m[1]);
  assert.deepEqual(refs.slice(0, 3), ['Genesis 1:1', 'Genesis 2:1', 'Genesis 3:1']);
  assert.deepEqual(refs.slice(FILLER.length + 1),
    ['Psalms 23', 'John 3:16', 'John 3:16-18', 'Romans 5:1', 'Romans 5:8', 'Romans 8:28']);
  // Genesis 1-25, Psalm 23, John 3, Romans 5 and 8: four books and 29 chapters.
  assert.match(html, /Never cited: 62 of 66 books, 1,160 of 1,189 chapters\./);
  // The same index as a PDF, read back by poppler's pdftotext.
  const pdf = h.path('index.pdf');
  await s.run("document.querySelector('button[data-cmd=\"scripture-index\"]').click()");
  await h.answerSave(pdf);
  await waitUntil(s, "return document.getElementById('status-info').textContent.includes('index.pdf')");
  const { stdout } = await run('pdftotext', ['-layout', pdf, '-']);
  const text = stdout.replace(/\s+/g, ' ');
  assert.match(text, /Scripture Index/);
  assert.match(text, /Never cited: 62 of 66 books, 1,160 of 1,189 chapters\./);
  assert.ok(text.indexOf('Psalms 23') < text.indexOf('John 3:16') && text.indexOf('John 3:16') < text.indexOf('Romans 8:28'),
    'the passages in the Bible\'s order');
});

test('a damaged index is made anew without a word', async () => {
  await s.quit();
  s = null;
  writeFileSync(index, Buffer.alloc(16384, 0x41));
  for (const suffix of ['-wal', '-shm']) if (existsSync(index + suffix)) rmSync(index + suffix);
  s = await h.launch();
  await s.run("document.querySelector('button[data-cmd=\"library\"]').click()");
  await libraryReady();
  assert.deepEqual(paths(await search('Rom 5:8')), ['Romans.docx']);
  const { stdout } = await run('sqlite3', [index, 'PRAGMA integrity_check; SELECT count(*) FROM documents;']);
  assert.deepEqual(stdout.trim().split('\n'), ['ok', String(VISIBLE)]);
});

test('two windows at once share the index, each keeping it current', async () => {
  // The shipped program beside the test's window: both watch the folder and write the one index.
  const other = spawn(APP, [], { env: h.env, stdio: 'ignore' });
  try {
    await h.focusWindow('Tessaline', { pid: other.pid });
    const files = Array.from({ length: 6 }, (_, i) => join(folder, `both-${i}.txt`));
    files.forEach((f, i) => writeFileSync(f, `Both windows read this: Haggai 1:${i + 1}.\n`));
    await settlesTo(async () => paths(await search('Haggai 1')), files.map(rel).sort(), 'read by either window');
    for (const f of files) rmSync(f);
    await settlesTo(async () => paths(await search('Haggai')), [], 'gone for both');
  } finally {
    other.kill();
  }
  const { stdout } = await run('sqlite3', [index, 'PRAGMA integrity_check; SELECT count(*) FROM documents;']);
  assert.deepEqual(stdout.trim().split('\n'), ['ok', String(VISIBLE)]);
});
