// A save or export always writes the document shown to the path shown, a load that fails brings
// the previous document back, and what the application writes opens again whole.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { BUILD, Harness, appForFile, waitUntil, framesDrawn } from '../lib/harness.mjs';

const { h, s } = appForFile();

const status = () => s.run(`return { file: document.getElementById('status-file').textContent,
  dirty: document.getElementById('status-dirty').textContent, info: document.getElementById('status-info').textContent,
  path: (await import('./main.js')).state.filePath }`);
const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const command = (name) => s.run("(await import('./main.js')).COMMANDS[args[0]]()", name);

// A document of about 2.4 MB, which goes in a slice at a time.
const large = () => Array.from({ length: 24000 }, (_, i) => `<p>Line ${i} of the large document, long enough to fill it up quickly ${'x'.repeat(40)}</p>`).join('');

async function openFile(path, { confirm = false } = {}) {
  await command('open');
  if (confirm) await h.answerConfirm('Unsaved changes', true);
  await h.answerOpen(path);
}

async function openSmall(name, text) {
  const path = h.path(name);
  writeFileSync(path, text);
  await openFile(path);
  await waitUntil(s, `return document.getElementById('status-file').textContent === '${name}'`);
  return path;
}

describe('saving while a document opens', () => {
  beforeEach(() => s.run(`const m = await import('./main.js'); m.editor.setHTML(''); m.state.filePath = null;
    m.state.dirty = false; m.refreshStatus(); m.flashInfo('');`));

  test('Ctrl+S during a sliced open writes the new document to its own path, never over the old file', async () => {
    const a = await openSmall('a.html', '<p>the first document</p>');
    const b = h.path('b.html');
    writeFileSync(b, large());
    await openFile(b);
    await waitUntil(s, "return (await import('./main.js')).editor.busy");
    await s.run("window.__saving = (await import('./main.js')).COMMANDS.save()");
    await waitUntil(s, "return !(await import('./main.js')).editor.busy && document.getElementById('status-file').textContent === 'b.html'", { timeout: 60000 });
    await s.run('await window.__saving');
    assert.equal(readFileSync(a, 'utf8'), '<p>the first document</p>');
    const st = await status();
    assert.deepEqual([st.file, st.path, st.dirty], ['b.html', b, '']);
    assert.equal(readFileSync(b, 'utf8'), await html());
  });

  test('a document opened while the save dialog waits cancels that save, and says so', async () => {
    const other = h.path('other.html');
    writeFileSync(other, '<p>opened meanwhile</p>');
    await s.type('#editor', 'untitled work');
    await command('save');
    await h.focusWindow('Save File');
    await command('open');
    await h.answerConfirm('Unsaved changes', true);
    await h.answerOpen(other);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'other.html'");
    const target = h.path('never.html');
    await h.answerSave(target);
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    const st = await status();
    assert.deepEqual([st.info, st.file, st.path, st.dirty], ['Save cancelled: another document was opened.', 'other.html', other, '']);
    assert.equal(existsSync(target), false);
    assert.equal(await html(), '<p>opened meanwhile</p>');
  });
});

describe('a load that fails', () => {
  test('at once or half-way: the previous document, its path and its mark stay, and Ctrl+S writes it back', async () => {
    const a = await openSmall('kept.html', '<p>kept <b>safe</b></p>');
    await s.type('#editor', ' plus an edit');
    const edited = await html();
    // [the file, which appendChild into the document fails]
    const cases = [['big.html', large(), 3], ['small.html', '<p>small</p>', 1]];
    for (const [name, text, failing] of cases) {
      const path = h.path(name);
      writeFileSync(path, text);
      await s.run(`const { editor } = await import('./main.js'); let n = 0;
        editor.el.appendChild = function appendChild(node) {
          if (++n === args[0]) { delete editor.el.appendChild; throw new Error('out of memory'); }
          return Node.prototype.appendChild.call(this, node);
        };`, failing);
      await openFile(path, { confirm: true });
      await waitUntil(s, "return document.getElementById('status-info').textContent.startsWith(\"Couldn't open\")", { timeout: 60000 });
      const st = await status();
      assert.deepEqual([st.info, st.file, st.path, st.dirty], [`Couldn't open ${path}: out of memory`, 'kept.html', a, '• Edited'], name);
      assert.equal(await html(), edited, name);
      assert.equal(await s.run("return (await import('./main.js')).editor.busy"), false);
    }
    await s.type('#editor', '!');
    await command('save');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(a, 'utf8'), await html());
    assert.match(readFileSync(a, 'utf8'), /plus an edit!/);
  });
});

describe('what the application writes opens again whole', () => {
  test('a plain text with tabs and spaces, exported and opened again: nothing left out, the same lines', async () => {
    const lines = ['\tindented by a tab', 'two  spaces and a\ttab', '   three leading', 'plain line', ''];
    await openSmall('tabs.txt', lines.join('\n'));
    const exported = h.path('tabs.html');
    await command('export-html');
    await h.answerSave(exported);
    await waitUntil(s, "return document.getElementById('status-info').textContent === 'Exported tabs.html'");
    // Any browser shows the export as the page did: a head of its own, and each line keeping its
    // tabs and runs of spaces.
    // (A driver of its own: one driver drives one session.)
    const viewer = await new Harness().start();
    const browser = await viewer.launch({ binary: join(BUILD, 'tsl-bare-webview'), browserName: 'bare', ready: false,
      args: ['--automation', pathToFileURL(exported).href] });
    try {
      await waitUntil(browser, "return document.readyState === 'complete' && document.querySelectorAll('p').length > 0");
      const seen = await browser.run(`return { head: document.head.innerHTML.trim(),
        lines: [...document.querySelectorAll('p')].map((p) => p.innerText.replace(/\\u00a0/g, ' ').replace(/\\n$/, '')) }`);
      assert.equal(seen.head, '<meta charset="utf-8">');
      assert.deepEqual(seen.lines, lines);
    } finally {
      await browser.quit();
      await viewer.stop();
    }
    await openFile(exported);
    // What was left out is told in the same moment the name shows.
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'tabs.html'");
    assert.doesNotMatch((await status()).info, /left out/);
    const shown = await s.run(`return [...document.querySelectorAll('#editor p')].map((p) => p.innerText.replace(/\\u00a0/g, ' ').replace(/\\n$/, ''))`);
    assert.deepEqual(shown, lines);
    // Tabs keep their width on screen: the tabbed line is wider than the same text with a space.
    const widths = await s.run(`const p = document.querySelector('#editor p'); const a = p.getBoundingClientRect();
      const r = document.createRange(); r.selectNodeContents(p); const w = r.getBoundingClientRect().width;
      const probe = document.createElement('p'); probe.textContent = ' indented by a tab'; p.after(probe);
      const r2 = document.createRange(); r2.selectNodeContents(probe); const w2 = r2.getBoundingClientRect().width; probe.remove();
      return [w, w2];`);
    assert.ok(widths[0] > widths[1] + 10, `tab width ${widths}`);
  });

  test('pasted text with a tab, saved as .html, opens again with nothing left out', async () => {
    await s.run(`const m = await import('./main.js'); m.editor.setHTML('<p>x</p>'); m.state.filePath = null; m.state.dirty = false;
      m.refreshStatus(); m.flashInfo('');
      const area = document.createElement('textarea'); area.value = 'a\\tb'; document.getElementById('bible-results').replaceChildren(area);
      area.focus(); area.select();`);
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'ctrl+c');
    await h.keysLanded(s);
    await s.run("const el = document.getElementById('editor'); el.focus(); getSelection().collapse(el.firstChild.firstChild, 1);");
    await framesDrawn(s);
    await h.xdotool('key', 'ctrl+v');
    await h.keysLanded(s);
    const pasted = await html();
    assert.match(pasted, /\t/);
    const file = h.path('pasted.html');
    await command('save');
    await h.answerSave(file);
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    // And markup the engine itself wrote in earlier versions: its tab span and a plain-text line.
    writeFileSync(h.path('engine.html'), '<p>a<span class="Apple-tab-span" style="white-space:pre">\t</span>b</p><p class="pre">\tline</p>');
    for (const [path, name] of [[file, 'pasted.html'], [h.path('engine.html'), 'engine.html']]) {
      await openFile(path);
      await waitUntil(s, `return document.getElementById('status-file').textContent === '${name}'`);
      assert.doesNotMatch((await status()).info, /left out/, name);
    }
    assert.equal(await html(), '<p>a<span class="Apple-tab-span" style="white-space:pre">\t</span>b</p><p class="pre">\tline</p>');
  });
});

describe('text written by older Windows programs', () => {
  test('a Windows-1252 file opens, says so, and saves as UTF-8; bytes that are neither are refused as before', async () => {
    const path = h.path('windows-1252.txt');
    copyFileSync(new URL('fixtures/windows-1252.txt', import.meta.url), path);
    await openFile(path);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'windows-1252.txt'");
    assert.equal((await status()).info, 'Opened windows-1252.txt as Windows-1252 text; saving writes UTF-8.');
    const lines = ['Notes for the café sermon', '“Grace” is God’s gift – naïve € 5…', ''];
    assert.equal(await s.run("return (await import('./main.js')).editor.serialize('text')"), lines.join('\r\n'));
    await s.run("(await import('./main.js')).markDirty()");
    await command('save');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(path, 'utf8'), lines.join('\r\n'));

    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D mean nothing in Windows-1252.
    const neither = h.path('neither.txt');
    writeFileSync(neither, Buffer.from('caf\xe9 \x81 \x8d \x8f \x90 \x9d', 'latin1'));
    await openFile(neither);
    await waitUntil(s, `return document.getElementById('status-info').textContent.includes(${JSON.stringify(neither)})`);
    assert.deepEqual(await status(), { file: 'windows-1252.txt', dirty: '', path,
      info: `Couldn't read ${neither}: stream did not contain valid UTF-8` });
  });
});
