// The Word and OpenDocument modules inside the real application: their libraries come from the asset
// table on first use only, and their bytes cross the bridge through read_bytes and write_bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, writeFileSync, existsSync, mkdirSync, symlinkSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Harness, grant, waitUntil } from '../lib/harness.mjs';
import { PYTHON } from '../lib/python.mjs';

const run = promisify(execFile);
const READER = join(dirname(fileURLToPath(import.meta.url)), '../unit/office_reader.py');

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
const requested = () => s.run("return (await import('./office/libraries.js')).requestedLibraries().sort()");

test('no library is fetched at start-up; each is fetched on first use and exports are written by write_bytes', async () => {
  assert.deepEqual(await requested(), []);
  for (const [ext, module, fn, libs] of [['docx', 'export-docx', 'toDocx', ['docx']],
    ['odt', 'export-odt', 'toOdt', ['docx', 'fflate']]]) {
    const path = h.path(`page.${ext}`);
    await grant(s, path);
    const error = await s.run(`
      const { ${fn} } = await import('./office/${module}.js');
      const bytes = await ${fn}(${JSON.stringify(MODEL)}, { title: 'In the page', paper: 'letter' });
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      try {
        await window.__SHELL__.core.invoke('write_bytes', { path: ${JSON.stringify(path)}, base64: btoa(binary) });
        return null;
      } catch (e) {
        return e;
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
  const missing = h.path('missing.docx');
  await grant(s, good, damaged, missing);
  const result = await s.run(`
    const { fromDocx } = await import('./office/import-docx.js');
    const open = async (path) => {
      try {
        const text = await window.__SHELL__.core.invoke('read_bytes', { path });
        const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        return await fromDocx(bytes);
      } catch (e) {
        return { error: e.message ?? e };
      }
    };
    return [await open(${JSON.stringify(good)}), await open(${JSON.stringify(damaged)}), await open(${JSON.stringify(missing)})];`);
  assert.deepEqual(result[0], {
    html: '<h1>Exported by the page</h1><ol><li><strong>one</strong></li></ol>' +
      '<blockquote><p><sup>1</sup> In the beginning</p><p>— Genesis 1:1 (KJV)</p></blockquote>',
    leftOut: [],
  });
  assert.deepEqual(result[1], { error: 'it is not a Word document this program can read.' });
  assert.deepEqual(result[2].error, { code: 'read', path: missing, cause: 'No such file or directory (os error 2)' });
  assert.deepEqual(await requested(), ['docx', 'fflate', 'mammoth']);
});

// The writer's way: the More menu, the save and open dialogs, the status bar.
const SERMON = '<h1>Love one another</h1><p>Opening <b>words</b> and <i>more</i>.</p>' +
  '<ul><li>first point<ul><li>a sub-point</li></ul></li><li>second point</li></ul>';

const statusInfo = () => s.run("return document.getElementById('status-info').textContent");

async function exportFromMenu(cmd, path, replace = existsSync(path)) {
  await s.click('#more-button');
  await s.click(`button[data-cmd="${cmd}"]`);
  await h.answerSave(path, { replace });
}

test('Export Word Document… and Export OpenDocument Text… write what a word processor reads', async () => {
  await s.run(`const m = await import('./main.js');
    m.editor.setHTML(args[0]);
    m.editor.focus();
    getSelection().collapse(m.editor.el, m.editor.el.childNodes.length);
    m.insertVerseHTML('John 11:35', 'Jesus wept.');`, SERMON);
  for (const [cmd, ext] of [['export-docx', 'docx'], ['export-odt', 'odt']]) {
    const path = h.path(`sermon.${ext}`);
    await exportFromMenu(cmd, path);
    await waitUntil(s, `return document.getElementById('status-info').textContent === 'Exported sermon.${ext}'`, { timeout: 30000 });
    const { stdout } = await run(PYTHON, [READER, path]);
    const got = JSON.parse(stdout);
    const paragraphs = got.paragraphs.filter((p) => p.runs.some((r) => r.text !== ''));
    assert.deepEqual(paragraphs.map((p) => [p.style.replace('Default Paragraph Style', 'Normal'), p.listLevel ?? null,
      p.listKind ?? null, p.runs.map((r) => r.text).join('')]), [
      ['Heading 1', null, null, 'Love one another'],
      ['Normal', null, null, 'Opening words and more.'],
      [paragraphs[2].style, 0, 'bullet', 'first point'],
      [paragraphs[3].style, 1, 'bullet', 'a sub-point'],
      [paragraphs[4].style, 0, 'bullet', 'second point'],
      ['Scripture Quotation', null, null, 'Jesus wept.'],
      ['Scripture Citation', null, null, '— John 11:35 (KJV)'],
    ], ext);
    assert.deepEqual(paragraphs[1].runs.filter((r) => r.bold || r.italic).map((r) => [r.text, !!r.bold, !!r.italic]),
      [['words', true, false], ['more', false, true]], ext);
    assert.equal(got.title, 'Untitled');
  }
});

test('a Word document opens as a new untitled document named after it; a damaged one changes nothing', async () => {
  const word = h.path('sermon.docx');
  await s.run("const m = await import('./main.js'); m.editor.setHTML('<p>before</p>'); m.state.dirty = false; m.refreshStatus();");
  await s.click('button[data-cmd="open"]');
  await h.answerOpen(word);
  await waitUntil(s, "return document.querySelector('#editor h1')?.textContent === 'Love one another'", { timeout: 30000 });
  const st = await s.run(`const m = await import('./main.js');
    return [m.state.filePath, document.getElementById('status-file').textContent, m.state.dirty,
      [...m.editor.el.querySelectorAll('li')].map((li) => li.firstChild.textContent)];`);
  assert.deepEqual(st, [null, 'sermon.html', false, ['first point', 'a sub-point', 'second point']]);
  // The first save proposes the HTML name beside the Word file, which stays as it was.
  const wordBytes = readFileSync(word);
  await h.focusWindow('Tessaline');
  await h.xdotool('key', 'ctrl+s');
  await h.answerSaveKeepingName(dirname(word));
  await waitUntil(s, "return (await import('./main.js')).state.filePath !== null");
  assert.equal(await s.run("return (await import('./main.js')).state.filePath"), h.path('sermon.html'));
  assert.deepEqual(readFileSync(word), wordBytes);

  const damaged = h.path('damaged.docx');
  writeFileSync(damaged, wordBytes.subarray(0, 3000));
  const before = await s.run("return (await import('./main.js')).editor.getHTML()");
  await s.run("const m = await import('./main.js'); m.state.dirty = false; m.refreshStatus();");
  await s.click('button[data-cmd="open"]');
  await h.answerOpen(damaged);
  await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
  assert.equal(await statusInfo(), `Couldn't open ${damaged}: it is not a Word document this program can read.`);
  assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"), before);
});

test('an export that cannot be written says so and writes nothing', async () => {
  // A link whose target folder is missing: the file cannot be written where the link leads.
  const dir = h.path('out');
  mkdirSync(dir);
  const link = join(dir, 'gone.docx');
  symlinkSync(join(dir, 'missing', 'gone.docx'), link);
  // The file chooser takes the link for a file there and asks before replacing it.
  await exportFromMenu('export-docx', link, true);
  await waitUntil(s, "return document.getElementById('status-info').textContent.startsWith(\"Couldn't export\")", { timeout: 30000 });
  assert.equal(await statusInfo(), `Couldn't export ${link}: No such file or directory (os error 2)`);
  assert.equal(existsSync(join(dir, 'missing')), false);
});
