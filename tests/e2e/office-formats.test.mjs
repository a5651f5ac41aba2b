// The Word and OpenDocument modules inside the real application: their libraries come from the asset
// table on first use only, and their bytes cross the bridge through read_bytes and write_bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, writeFileSync, existsSync, mkdirSync, symlinkSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { zipSync, strToU8 } from 'fflate';
import { quotationMarkup } from '../../src/document/schema.js';
import { Harness, bibleLoaded, grant, waitUntil } from '../lib/harness.mjs';
import { PYTHON } from '../lib/python.mjs';
import { countColour } from '../lib/png.mjs';
import { passage } from '../lib/quotations.mjs';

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

// An OpenDocument text whose manifest says its content is encrypted.
const encryptedOdt = () => zipSync({
  mimetype: [strToU8('application/vnd.oasis.opendocument.text'), { level: 0 }],
  'META-INF/manifest.xml': strToU8('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest ' +
    'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">' +
    '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>' +
    '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"><manifest:encryption-data ' +
    'manifest:checksum-type="SHA1/1K" manifest:checksum="AAAA"/></manifest:file-entry></manifest:manifest>'),
  'content.xml': new Uint8Array([0x9c, 0x12, 0xff, 0x00, 0x41]),
});

test('a file read by read_bytes opens in the page; a damaged or locked one fails with its format\'s open failure text', async () => {
  const cases = [
    { module: 'import-docx', fn: 'fromDocx', file: 'from-node.docx', bytes: () => readFileSync(h.path('page.docx')),
      want: { html: '<h1>Exported by the page</h1><ol><li><strong>one</strong></li></ol>' +
        quotationMarkup('Genesis 1:1', '<sup>1</sup> In the beginning'), leftOut: [] } },
    { module: 'import-docx', fn: 'fromDocx', file: 'damaged.docx', bytes: () => readFileSync(h.path('page.docx')).subarray(0, 2000),
      want: { error: 'it is not a Word document this program can read.' } },
    { module: 'import-odt', fn: 'fromOdt', file: 'from-node.odt', bytes: () => readFileSync(h.path('page.odt')),
      want: { html: '<h1>Exported by the page</h1><ol><li><strong>one</strong></li></ol>' +
        quotationMarkup('Genesis 1:1', '<sup>1</sup> In the beginning'), leftOut: [] } },
    { module: 'import-odt', fn: 'fromOdt', file: 'damaged.odt', bytes: () => readFileSync(h.path('page.odt')).subarray(0, 1500),
      want: { error: 'it is not an OpenDocument text this program can read.' } },
    { module: 'import-odt', fn: 'fromOdt', file: 'locked.odt', bytes: encryptedOdt,
      want: { error: 'it is not an OpenDocument text this program can read.' } },
    // A Word document named as an OpenDocument text is not one.
    { module: 'import-odt', fn: 'fromOdt', file: 'word.odt', bytes: () => readFileSync(h.path('page.docx')),
      want: { error: 'it is not an OpenDocument text this program can read.' } },
  ];
  for (const c of cases) {
    const path = h.path(c.file);
    writeFileSync(path, c.bytes());
    await grant(s, path);
    const got = await s.run(`
      const { ${c.fn} } = await import('./office/${c.module}.js');
      try {
        const text = await window.__SHELL__.core.invoke('read_bytes', { path: args[0] });
        return await ${c.fn}(Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0)));
      } catch (e) {
        return { error: e.message ?? e };
      }`, path);
    assert.deepEqual(got, c.want, c.file);
  }
  const missing = h.path('missing.docx');
  await grant(s, missing);
  const error = await s.run(`try { await window.__SHELL__.core.invoke('read_bytes', { path: args[0] }); return null; }
    catch (e) { return e; }`, missing);
  assert.deepEqual(error, { code: 'read', path: missing, cause: 'No such file or directory (os error 2)' });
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

test('a Word document opens as a new untitled document named after it; a damaged Word or OpenDocument file changes nothing', async () => {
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

  const before = await s.run("return (await import('./main.js')).editor.getHTML()");
  for (const [file, bytes, why] of [['damaged.docx', wordBytes.subarray(0, 3000), 'it is not a Word document this program can read.'],
    ['damaged.odt', readFileSync(h.path('sermon.odt')).subarray(0, 3000), 'it is not an OpenDocument text this program can read.']]) {
    const damaged = h.path(`open-${file}`);
    writeFileSync(damaged, bytes);
    await s.run("const m = await import('./main.js'); m.state.dirty = false; m.refreshStatus(); m.flashInfo('');");
    await s.click('button[data-cmd="open"]');
    await h.answerOpen(damaged);
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    assert.equal(await statusInfo(), `Couldn't open ${damaged}: ${why}`);
    assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"), before);
  }
});

// Quotations as the panel makes them, one of them since edited, beside a plain block quote.
const EDITED_PSALM = passage('Psalms', 23, 1, 2).replace('green pastures', 'green grassy pastures');
// A quotation of the World English Bible comes back naming it, and is checked against it.
const WEB_QUOTE = quotationMarkup('John 11:35', '<sup>35</sup> Jesus wept.', 'WEB');
const ROUND_TRIP = '<h1>Round trip</h1><p>Before the <strong>verses</strong>.</p>' + passage('John', 3, 16) + EDITED_PSALM + WEB_QUOTE +
  '<blockquote><p>A hymn.</p></blockquote><p>After them.</p>';
const soffice = ['/usr/bin/soffice', '/usr/bin/libreoffice'].find((p) => existsSync(p));

// Opens the file from the Open dialog over a document that holds something else, and waits until it is in.
async function openFromDialog(path) {
  await s.run("const m = await import('./main.js'); m.editor.setHTML('<p>before</p>'); m.state.dirty = false; m.refreshStatus();");
  await s.click('button[data-cmd="open"]');
  await h.answerOpen(path);
  await waitUntil(s, "return document.querySelector('#editor h1')?.textContent === 'Round trip'", { timeout: 30000 });
  await s.run("await (await import('./main.js')).editor.whenPaused()");
}

const seen = () => s.run(`return {
  html: (await import('./main.js')).editor.getHTML(),
  words: document.getElementById('status-words').textContent,
  badges: [...document.querySelectorAll('#fidelity-marks .fidelity-mark')].map((b) => b.textContent + ': ' + b.title),
};`);

test('quotations exported to Word and OpenDocument, and saved again by LibreOffice, come back whole and checked', async () => {
  await bibleLoaded(s);
  await s.run("const m = await import('./main.js'); m.editor.setHTML(args[0]); await m.editor.settled(); await m.editor.whenPaused();", ROUND_TRIP);
  await waitUntil(s, "return document.querySelectorAll('#fidelity-marks .fidelity-mark').length === 1");
  const written = await seen();
  assert.equal(written.html, ROUND_TRIP);
  assert.deepEqual(written.badges, ['edited: Psalms 23:2 differs from the KJV text']);

  const files = {};
  for (const [ext, module, fn] of [['docx', 'export-docx', 'toDocx'], ['odt', 'export-odt', 'toOdt']]) {
    files[ext] = h.path(`round.${ext}`);
    await grant(s, files[ext]);
    await s.run(`const { ${fn} } = await import('./office/${module}.js');
      const { documentModel } = await import('./document/model.js');
      const bytes = await ${fn}(documentModel((await import('./main.js')).editor.el, 'Round trip'), { title: 'Round trip' });
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      await window.__SHELL__.core.invoke('write_bytes', { path: args[0], base64: btoa(binary) });`, files[ext]);
  }
  const cases = [['Word', files.docx], ['OpenDocument', files.odt]];
  if (soffice) {
    // Word's format as LibreOffice writes it again, from a profile of its own.
    const out = h.path('resaved');
    await run(soffice, [`-env:UserInstallation=file://${h.path('lo-profile')}`, '--headless', '--convert-to', 'docx:MS Word 2007 XML',
      '--outdir', out, files.docx], { timeout: 180_000, env: h.env });
    cases.push(['Word, saved again by LibreOffice', join(out, 'round.docx')]);
  }
  for (const [name, path] of cases) {
    await openFromDialog(path);
    await waitUntil(s, "return document.querySelectorAll('#fidelity-marks .fidelity-mark').length === 1");
    assert.deepEqual(await seen(), written, name);
  }
});

test('a table shows ruled, is typed into with Tab and Shift+Tab between cells, and is exported as one', async () => {
  const TABLE = '<p>Before</p><table><tbody><tr><td>Book</td><td>Chapter</td></tr><tr><td></td><td></td></tr></tbody></table><p>After</p>';
  await s.run(`const m = await import('./main.js'); m.editor.setHTML(args[0]); await m.editor.settled(); m.editor.focus();
    const td = document.querySelector('#editor td'); getSelection().collapse(td.firstChild, td.firstChild.length);`, TABLE);
  await h.focusWindow('Tessaline');
  // Tab selects the next cell's text, so typing replaces it; past the last cell it stays.
  await h.xdotool('key', 'Tab');
  await h.xdotool('type', '--delay', '20', 'Verse');
  await h.xdotool('key', 'Tab');
  await h.xdotool('type', '--delay', '20', 'John');
  await h.xdotool('key', 'Tab');
  await h.xdotool('type', '--delay', '20', '3');
  await h.xdotool('key', 'Tab', 'shift+Tab');
  await h.keysLanded(s);
  assert.deepEqual(await s.run("return [(await import('./main.js')).editor.getHTML(), getSelection().toString()]"), [
    '<p>Before</p><table><tbody><tr><td>Book</td><td>Verse</td></tr><tr><td>John</td><td>3</td></tr></tbody></table><p>After</p>',
    'John',
  ]);
  // Drawn as the exports draw it: cells side by side, ruled in grey.
  const cells = await s.run(`getSelection().removeAllRanges(); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return [...document.querySelectorAll('#editor td')].map((td) => { const b = td.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });`);
  assert.ok(cells[1].x >= cells[0].x + cells[0].w - 1 && cells[1].y === cells[0].y && cells[2].y > cells[0].y, JSON.stringify(cells));
  const png = await s.screenshot();
  const ruled = cells.map((c) => countColour(png, { x: c.x - 1, y: c.y - 1, w: c.w + 2, h: 3 }, [128, 128, 128], 60));
  assert.ok(ruled.every((n, i) => n > cells[i].w / 2), JSON.stringify(ruled));

  for (const [ext, module, fn] of [['docx', 'export-docx', 'toDocx'], ['odt', 'export-odt', 'toOdt']]) {
    const path = h.path(`table.${ext}`);
    await grant(s, path);
    await s.run(`const { ${fn} } = await import('./office/${module}.js');
      const { documentModel } = await import('./document/model.js');
      const bytes = await ${fn}(documentModel((await import('./main.js')).editor.el, 'Table'), { title: 'Table' });
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      await window.__SHELL__.core.invoke('write_bytes', { path: args[0], base64: btoa(binary) });`, path);
    const { stdout } = await run(PYTHON, [READER, path]);
    const got = JSON.parse(stdout).paragraphs.map((p) => [p.style.replace('Default Paragraph Style', 'Normal'), p.runs.map((r) => r.text).join('')]);
    assert.deepEqual(got, [['Normal', 'Before'], ['Table Contents', 'Book'], ['Table Contents', 'Verse'],
      ['Table Contents', 'John'], ['Table Contents', '3'], ['Normal', 'After']], ext);
  }
});

test('a table pasted or dropped stays a table, and never goes inside a quotation', async () => {
  const TABLE = '<table><tbody><tr><td>A</td><td>B</td></tr></tbody></table>';
  const cases = [
    // [document, the text the caret follows, the document after the drop]
    ['<p>one</p>', 'one', `<p>one</p>${TABLE}`],
    [`<p>one</p>${passage('John', 11, 35)}<p>two</p>`, 'Jesus', `<p>one</p>${passage('John', 11, 35)}${TABLE}<p>two</p>`],
  ];
  for (const [doc, after, want] of cases) {
    const got = await s.run(`const m = await import('./main.js'); m.editor.setHTML(args[0]); await m.editor.settled(); m.editor.focus();
      const w = document.createTreeWalker(m.editor.el, NodeFilter.SHOW_TEXT);
      let t = w.nextNode(); while (!t.data.includes(args[1])) t = w.nextNode();
      getSelection().collapse(t, t.data.indexOf(args[1]) + args[1].length);
      const at = getSelection().getRangeAt(0).getBoundingClientRect();
      const data = new DataTransfer();
      data.setData('text/html', args[2]);
      m.editor.el.dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: at.left + 1, clientY: at.top + at.height / 2,
        bubbles: true, cancelable: true }));
      await m.editor.settled();
      return m.editor.getHTML();`, doc, after, '<table><tr><td>A</td><td>B</td></tr></table>');
    assert.equal(got.replace(/<p><br><\/p>/g, ''), want, after);
  }
});

test('an export that cannot be written says so and writes nothing', async () => {
  // A link whose target folder is missing: the file cannot be written where the link leads.
  await s.run("const m = await import('./main.js'); m.editor.setHTML('<p>Nothing quoted.</p>'); await m.editor.settled();");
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
