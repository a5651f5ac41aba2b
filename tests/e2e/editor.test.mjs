// The editing surface in the real engine: formatting, size steps, loading content inertly.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { appForFile, grant, waitFor, waitUntil } from '../lib/harness.mjs';

const { h, s } = appForFile();

// Replaces the document with markup and selects the text of the element matching `sel`.
const load = (html, sel) => s.run(`
  const { editor, state, refreshStatus } = await import('./main.js');
  // Set directly: the loader would drop the class markers the tests select by.
  editor.el.innerHTML = args[0];
  state.dirty = false; refreshStatus();
  editor.focus();
  if (args[1]) {
    const r = document.createRange();
    r.selectNodeContents(document.querySelector('#editor ' + args[1]));
    getSelection().removeAllRanges(); getSelection().addRange(r);
  }`, html, sel);

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const dirty = () => s.run("return (await import('./main.js')).state.dirty");

describe('formatting', () => {
  test('bold, italic and underline toggle on the selection and mark the document edited', async () => {
    for (const [cmd, tag] of [['bold', 'b'], ['italic', 'i'], ['underline', 'u']]) {
      await load('<p class="t">plain words</p>', '.t');
      await s.click(`#toolbar button[data-cmd="${cmd}"]`);
      assert.equal(await html(), `<p class="t"><${tag}>plain words</${tag}></p>`, cmd);
      assert.equal(await dirty(), true, cmd);
      assert.equal(await s.run(`return (await import('./main.js')).editor.activeStates()[args[0]]`, cmd), true);
      // The buttons follow the selection's change, which the engine tells in a task of its own.
      await waitUntil(s, `return document.querySelector('[data-cmd="${cmd}"]').classList.contains('active')`,
        { what: `the ${cmd} button shown active` }).catch(() => {});
      assert.equal(await s.run(`return document.querySelector('[data-cmd="${cmd}"]').classList.contains('active')`), true, cmd);
    }
  });

  test('the style buttons follow the caret', async () => {
    await load('<p>plain <b class="b">bold</b> <i class="i">it</i></p>');
    const place = (sel) => s.run(`const n = document.querySelector(args[0]).firstChild;
      getSelection().collapse(n, 1); await new Promise((r) => setTimeout(r, 50));
      return ['bold', 'italic', 'underline'].filter((c) =>
        document.querySelector('[data-cmd="' + c + '"]').classList.contains('active'));`, sel);
    assert.deepEqual(await place('.b'), ['bold']);
    assert.deepEqual(await place('.i'), ['italic']);
    assert.deepEqual(await place('#editor p'), []);
  });

  test('size steps wrap the selection in an explicit size, 2px a step, never below 8px', async () => {
    const cases = [
      ['<p class="t">text</p>', 'bigger', '18px'],
      ['<p class="t">text</p>', 'smaller', '14px'],
      ['<p><span class="t" style="font-size: 10px">text</span></p>', 'smaller', '8px'],
      ['<p><span class="t" style="font-size: 9px">text</span></p>', 'smaller', '8px'],
      ['<p><span class="t" style="font-size: 8px">text</span></p>', 'smaller', '8px'],
      ['<p><span class="t" style="font-size: 13.5px">text</span></p>', 'bigger', '15.5px'],
    ];
    for (const [start, cmd, size] of cases) {
      await load(start, '.t');
      await s.click(`#toolbar button[data-cmd="${cmd}"]`);
      const got = await s.run(`const span = document.querySelector('.t span');
        return span && [span.style.fontSize, span.textContent]`);
      assert.deepEqual(got, [size, 'text'], `${start} ${cmd}`);
      assert.equal(await dirty(), true);
    }
    // Repeated steps nest: 16 -> 18 -> 20.
    await load('<p class="t">text</p>', '.t');
    await s.click('#toolbar button[data-cmd="bigger"]');
    await s.run("const r = document.createRange(); r.selectNodeContents(document.querySelector('.t span')); getSelection().removeAllRanges(); getSelection().addRange(r);");
    await s.click('#toolbar button[data-cmd="bigger"]');
    assert.equal(await s.run("return document.querySelector('.t span span').style.fontSize"), '20px');
  });

  test('with only a caret, styles and sizes change nothing yet mark the document edited', async () => {
    for (const cmd of ['bigger', 'smaller', 'bold']) {
      await load('<p class="t">text</p>');
      await s.run("getSelection().collapse(document.querySelector('.t').firstChild, 2)");
      await s.click(`#toolbar button[data-cmd="${cmd}"]`);
      assert.equal(await html(), '<p class="t">text</p>', cmd);
      assert.equal(await dirty(), true, cmd);
    }
    // A formatting command of any other name changes nothing, and is told all the same.
    await load('<p class="t">text</p>', '.t');
    await s.run("(await import('./main.js')).editor.exec('strikethrough')");
    assert.equal(await html(), '<p class="t">text</p>');
    assert.equal(await dirty(), true, 'another name');
  });
});

describe('spell checking', () => {
  test('marks a misspelt word as the user types', async () => {
    await load('');
    await s.type('#editor', 'A wel spelt line; then mispeled ');
    const word = await s.run(`const w = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
      let t = w.nextNode(); while (t && !t.data.includes('mispeled')) t = w.nextNode();
      const r = document.createRange(); const at = t.data.indexOf('mispeled');
      r.setStart(t, at); r.setEnd(t, at + 8); const b = r.getBoundingClientRect();
      return { x: b.left, y: b.bottom - 2, w: b.width, h: 8 };`);
    const { countColour } = await import('../lib/png.mjs');
    // The engine checks the spelling in the background and marks the word when it is done.
    let red = 0;
    await waitFor('a red squiggle under the misspelt word', async () => {
      red = countColour(await s.screenshot(), word, [255, 127, 127], 60);
      return red > 10;
    }).catch(() => {});
    assert.ok(red > 10, `red squiggle pixels under the word: ${red}`);
  });
});

describe('loading content', () => {
  test('a hostile document loads its text and formatting, and nothing in it runs', async () => {
    const canary = h.path('pwned.txt');
    // Given to the window, so that a script of the document that ran would write it.
    await grant(s, canary);
    const call = `__SHELL__.core.invoke('write_file',{path:'${canary}',contents:'x'})`;
    const hostile = `<p>kept <b>bold</b> <a href="https://example.org/" onclick="${call}">link</a></p>
      <script>${call}</script>
      <img src="data:," onerror="${call}">
      <img src="x:" onerror="${call}">
      <iframe srcdoc="<script>parent.${call}</script>"></iframe>
      <object data="data:text/html,<script>${call}</script>"></object>
      <embed src="data:text/html,x">
      <form action="javascript:${call}"><button formaction="javascript:${call}">go</button><input value="field"></form>
      <meta http-equiv="refresh" content="0;url=javascript:${call}">
      <base href="https://example.invalid/">
      <style>#editor { display: none }</style>
      <a href="javascript:${call}">js link</a>
      <svg onload="${call}"><circle r="1"/></svg>
      <blockquote style="border-left:3px solid #b23a1f;"><sup>1</sup> verse <cite style="display:block;">— John 3:16 (KJV)</cite></blockquote>
      <details open ontoggle="${call}"><summary>more</summary></details>
      <table><tr><td colspan="2" onmouseover="${call}">cell</td></tr></table>`;
    const result = await s.run(`
      const { editor } = await import('./main.js');
      let changes = 0;
      const off = editor.onUpdate(() => { changes++; });
      editor.setHTML(args[0]);
      off();
      await new Promise((r) => setTimeout(r, 800));
      const el = document.getElementById('editor');
      el.querySelectorAll('a').forEach((a) => a.click());
      await new Promise((r) => setTimeout(r, 300));
      return { changes, html: editor.getHTML(), visible: getComputedStyle(el).display,
        base: document.baseURI, href: location.href,
        tags: [...new Set([...el.querySelectorAll('*')].map((e) => e.localName))].sort() };`, hostile);
    assert.equal(existsSync(canary), false, 'nothing in the document ran');
    assert.equal(result.changes, 1);
    assert.equal(result.visible, 'block');
    assert.equal(result.base, 'tessaline://app/index.html');
    assert.equal(result.href, 'tessaline://app/index.html');
    assert.deepEqual(result.tags, ['a', 'b', 'blockquote', 'cite', 'img', 'p', 'sup', 'table', 'tbody', 'td', 'tr']);
    assert.doesNotMatch(result.html, /javascript:|onerror|onclick|onmouseover|<script|srcdoc/i);
    assert.match(result.html, /<a href="https:\/\/example.org\/">link<\/a>/);
    assert.match(result.html, /<blockquote style="border-left:3px solid #b23a1f;"><sup>1<\/sup> verse <cite style="display:block;">— John 3:16 \(KJV\)<\/cite><\/blockquote>/);
    // The button is gone, its label stays as text.
    assert.match(result.html, /(?:^|[\s>])go(?:[\s<]|$)/);
    assert.match(result.html, /<td colspan="2">cell<\/td>/);
  });

  test('plain text shows literally, a paragraph per line, gives its text back, and empties to the placeholder', async () => {
    const result = await s.run(`
      const { editor } = await import('./main.js');
      const el = document.getElementById('editor');
      editor.setText('a <b> & c\\nsecond line\\n');
      const shown = [el.innerHTML, editor.getText(), el.childNodes.length, editor.isEmpty()];
      editor.setText('');
      const empty = [el.childNodes.length, getComputedStyle(el, '::before').content, editor.isEmpty()];
      editor.setHTML('<p></p>');
      const para = [getComputedStyle(el, '::before').content, editor.isEmpty()];
      editor.setHTML(undefined);
      return { shown, empty, para, cleared: el.childNodes.length };`);
    assert.deepEqual(result.shown, ['<p>a &lt;b&gt; &amp; c</p><p>second line</p><p><br></p>', 'a <b> & c\nsecond line\n', 3, false]);
    assert.deepEqual(result.empty, [0, '"Start writing…"', true]);
    assert.deepEqual(result.para, ['none', false]);
    assert.equal(result.cleared, 0);
  });
});
