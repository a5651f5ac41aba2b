// The library at the size of a long ministry: 1,000 documents, about 30 MB, in the five formats.
//   indexing them all (text, references by the page's grammar, SQLite) against reading their bytes once;
//   a word query and a passage query over them (median);
//   start-up with that library unchanged against start-up with no library;
//   a key typed while the library is read again against a key with the library at rest.
// Each figure stands next to its baseline, measured in the same run.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { BUILD, Harness, ROOT, waitUntil } from '../tests/lib/harness.mjs';
import { PYTHON } from '../tests/lib/python.mjs';

const run = promisify(execFile);
const DOCS = Number(process.env.DOCS || 1000);
const ROUNDS = Number(process.env.ROUNDS || 5);
const TOOL = join(BUILD, 'tsl-library-bench');
const KINDS = ['html', 'htm', 'txt', 'docx', 'odt'];

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

// A seeded generator, so every run reads the same library.
function random(seed) {
  let x = seed >>> 0;
  return () => {
    x = (x + 0x6d2b79f5) >>> 0;
    let t = x;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Sermons of about 30 KB: paragraphs of KJV verses, each paragraph citing one of them.
function makeLibrary(folder) {
  const kjv = JSON.parse(readFileSync(join(ROOT, 'src/assets/kjv.json'), 'utf8'));
  const books = Object.keys(kjv);
  const rnd = random(7);
  const office = [];
  let bytes = 0;
  for (let i = 0; i < DOCS; i++) {
    const kind = KINDS[i % KINDS.length];
    const paras = [];
    let size = 0;
    while (size < 30000) {
      const book = books[Math.floor(rnd() * books.length)];
      const c = Math.floor(rnd() * kjv[book].length);
      const v = Math.floor(rnd() * kjv[book][c].length);
      const text = `${kjv[book][c].slice(v, v + 3).join(' ')} (${book} ${c + 1}:${v + 1})`;
      paras.push(text);
      size += text.length;
    }
    bytes += size;
    const dir = join(folder, `year-${1990 + (i % 30)}`);
    mkdirSync(dir, { recursive: true });
    const path = join(dir, `sermon-${i}.${kind}`);
    const title = `Sermon ${i}`;
    const esc = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;');
    if (kind === 'txt') writeFileSync(path, `${title}\n\n${paras.join('\n\n')}\n`);
    else if (kind === 'html' || kind === 'htm') writeFileSync(path, `<!doctype html><html><body><h1>${title}</h1>${paras.map((p) => `<p>${esc(p)}</p>`).join('')}</body></html>`);
    else office.push([path, title, paras]);
  }
  return { office, bytes };
}

const MAKE_OFFICE = `
import json, sys
from docx import Document
from odf.opendocument import OpenDocumentText
from odf.text import H, P
for path, heading, paras in json.load(open(sys.argv[1])):
    if path.endswith('.docx'):
        d = Document()
        d.add_heading(heading, level=1)
        for p in paras:
            d.add_paragraph(p)
    else:
        d = OpenDocumentText()
        d.text.addElement(H(outlinelevel=1, text=heading))
        for p in paras:
            d.text.addElement(P(text=p))
    d.save(path)
`;

const tool = async (...args) => JSON.parse((await run(TOOL, args, { maxBuffer: 1 << 20 })).stdout);

const h = new Harness();
await h.start();
try {
  const folder = h.path('Sermons');
  const { office, bytes } = makeLibrary(folder);
  writeFileSync(h.path('office.json'), JSON.stringify(office));
  await run(PYTHON, ['-c', MAKE_OFFICE, h.path('office.json')], { maxBuffer: 1 << 20 });
  console.log(`${DOCS} documents, ${(bytes / 1e6).toFixed(1)} MB of text, ${KINDS.join(', ')}`);

  // Reading and indexing, each from a cold index, in turns with reading the bytes alone.
  const reads = [];
  const indexes = [];
  const index = join(h.tmp, 'cache', 'tessaline', 'library.sqlite');
  for (let i = 0; i < Math.min(ROUNDS, 3); i++) {
    reads.push((await tool('read', folder)).ms);
    for (const suffix of ['', '-wal', '-shm']) rmSync(index + suffix, { force: true });
    indexes.push((await tool('index', index, folder)).ms);
  }
  const [read, indexed] = [median(reads), median(indexes)];
  console.log(`indexing: ${ms(indexed)} (${ms(indexed / DOCS)} a document); reading the same files once ${ms(read)} ` +
    `(ratio ${(indexed / read).toFixed(1)})`);

  const q = await tool('query', index, 'faith charity', '44', '5', '21');
  console.log(`queries over ${DOCS} (median of 21): words "faith charity" ${ms(q.words)} (${q.wordHits} documents), ` +
    `passage Romans 5 ${ms(q.passage)} (${q.passageHits} documents) (goal <= 50 ms each)`);

  // Start-up: the window's start to its page ready, with the library (its index current) and without.
  const settings = join(h.tmp, 'config', 'tessaline', 'settings.ini');
  mkdirSync(join(h.tmp, 'config', 'tessaline'), { recursive: true });
  const start = async (libraryFolder) => {
    writeFileSync(settings, libraryFolder ? `[library]\nfolder=${libraryFolder}\n` : '');
    const t0 = performance.now();
    const s = await h.launch();
    const took = performance.now() - t0;
    return { s, took };
  };
  const starts = { library: [], none: [] };
  for (let i = 0; i < ROUNDS; i++) {
    for (const [key, f] of [['library', folder], ['none', null]]) {
      const { s, took } = await start(f);
      starts[key].push(took);
      await s.quit();
    }
  }
  const [withLib, without] = [median(starts.library), median(starts.none)];
  console.log(`start-up to the page ready (median of ${ROUNDS}): with the library unchanged ${ms(withLib)}, ` +
    `without a library ${ms(without)} (ratio ${(withLib / without).toFixed(2)}; goal <= 1.05)`);

  // Keys: typed into the document while every file is read again, and typed with the library at
  // rest, in turns.
  const { s } = await start(folder);
  try {
    await s.run("document.querySelector('button[data-cmd=\"library\"]').click()");
    await waitUntil(s, `return document.getElementById('library-list').children.length === ${DOCS} && document.getElementById('library-progress').textContent === ''`, { timeout: 120000 });
    await h.focusWindow('Tessaline');
    await s.run(`
      const times = window.__keyTimes = [];
      addEventListener('keydown', () => {
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => times.push(performance.now() - t0), 0));
      }, true);
      document.getElementById('editor').focus();`);
    const KEYS = 'and so we read again ';
    const type = async () => {
      await s.run('window.__keyTimes.length = 0');
      await h.xdotool('type', '--delay', '125', KEYS);
      await waitUntil(s, `return window.__keyTimes.length >= ${KEYS.length}`);
      return median(await s.run('return window.__keyTimes'));
    };
    const files = [];
    const walk = (d) => {
      for (const e of readdirSync(d, { withFileTypes: true })) {
        if (e.isDirectory()) walk(join(d, e.name));
        else files.push(join(d, e.name));
      }
    };
    walk(folder);
    // The first keys load what typing needs (spelling dictionaries and the like).
    await type();
    const keys = { reading: [], rest: [] };
    for (let i = 0; i < ROUNDS; i++) {
      keys.rest.push(await type());
      // Written again with the same bytes, as a sync tool might: every file changed to the monitors.
      for (const f of files) writeFileSync(f, readFileSync(f));
      await waitUntil(s, "return document.getElementById('library-progress').textContent.startsWith('Reading')", { timeout: 60000 });
      keys.reading.push(await type());
      const still = await s.run("return document.getElementById('library-progress').textContent");
      if (!still) console.log(`  (round ${i + 1}: the reading ended before the last key)`);
      await waitUntil(s, "return document.getElementById('library-progress').textContent === ''", { timeout: 600000 });
    }
    const [reading, rest] = [median(keys.reading), median(keys.rest)];
    console.log(`a key, down to its frame (median of ${ROUNDS} runs of ${KEYS.length}): while the library is read ` +
      `${ms(reading)}, at rest ${ms(rest)} (ratio ${(reading / rest).toFixed(2)}; goal <= 1.1)`);
  } finally {
    await s.quit();
  }
} finally {
  await h.stop();
}
