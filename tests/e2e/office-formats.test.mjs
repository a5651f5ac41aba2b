// The Word and OpenDocument modules inside the real application: their libraries come from the asset
// table on first use only, and their bytes cross the bridge through read_bytes and write_bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Harness } from '../lib/harness.mjs';

const run = promisify(execFile);
const READER = join(dirname(fileURLToPath(import.meta.url)), '../unit/office_reader.py');
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

const MODEL = {
  title: 'In the page',
  blocks: [
    { type: 'heading', level: 1, runs: [{ text: 'Exported by the page' }] },
    { type: 'list', ordered: true, items: [[{ type: 'paragraph', runs: [{ text: 'one', bold: true }] }]] },
    { type: 'quotation', verses: [{ text: '1', superscript: true }, { text: ' In the beginning' }], citation: '— Genesis 1:1 (KJV)' },
  ],
};

const h = new Harness();
let s;
before(async () => {
  await h.start();
  s = await h.launch();
});
after(async () => {
  if (s) await s.quit();
  await h.stop();
});

// The libraries the page has asked for so far (the engine keeps no record of module fetches from the
// application's own scheme).
const requested = () => s.run("return (await import('./libraries.js')).requestedLibraries().sort()");

test('no library is fetched at start-up; each is fetched on first use and exports are written by write_bytes', async () => {
  assert.deepEqual(await requested(), []);
  for (const [ext, module, fn, libs] of [['docx', 'export-docx', 'toDocx', ['docx']],
    ['odt', 'export-odt', 'toOdt', ['docx', 'fflate']]]) {
    const path = h.path(`page.${ext}`);
    const error = await s.run(`
      const { ${fn} } = await import('./${module}.js');
      const bytes = await ${fn}(${JSON.stringify(MODEL)}, { title: 'In the page', paper: 'letter' });
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      try {
        await window.__SHELL__.core.invoke('write_bytes', { path: ${JSON.stringify(path)}, base64: btoa(binary) });
        return null;
      } catch (e) {
        return String(e);
      }`);
    assert.equal(error, null);
    assert.deepEqual(await requested(), libs);
    const { stdout } = await run(PYTHON, [READER, path]);
    const got = JSON.parse(stdout);
    assert.equal(got.title, 'In the page');
    assert.deepEqual(got.paragraphs.map((p) => [p.style.replace('Default Paragraph Style', 'Normal'), p.runs.map((r) => r.text).join('')]), [
      ['Heading 1', 'Exported by the page'],
      [ext === 'docx' ? 'List Paragraph' : 'List Number', 'one'],
      ['Scripture Quotation', '1 In the beginning'],
      ['Scripture Citation', '— Genesis 1:1 (KJV)'],
    ]);
    assert.equal(got.page.widthMm, 215.9);
  }
});

test('a Word file read by read_bytes opens in the page; a damaged one fails with the open failure text', async () => {
  const good = h.path('from-node.docx');
  writeFileSync(good, readFileSync(h.path('page.docx')));
  const damaged = h.path('damaged.docx');
  writeFileSync(damaged, readFileSync(good).subarray(0, 2000));
  const result = await s.run(`
    const { fromDocx } = await import('./import-docx.js');
    const open = async (path) => {
      try {
        const text = await window.__SHELL__.core.invoke('read_bytes', { path });
        const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        return await fromDocx(bytes);
      } catch (e) {
        return { error: e.message ?? String(e) };
      }
    };
    return [await open(${JSON.stringify(good)}), await open(${JSON.stringify(damaged)}), await open(${JSON.stringify(h.path('missing.docx'))})];`);
  assert.deepEqual(result[0], {
    html: '<h1>Exported by the page</h1><ol><li><strong>one</strong></li></ol>' +
      '<blockquote><p><sup>1</sup> In the beginning</p><p>— Genesis 1:1 (KJV)</p></blockquote>',
    leftOut: [],
  });
  assert.deepEqual(result[1], { error: 'it is not a Word document this program can read.' });
  assert.match(result[2].error, /^Couldn't read .*missing\.docx: No such file or directory \(os error 2\)$/);
  assert.deepEqual(await requested(), ['docx', 'fflate', 'mammoth']);
});
