// What holds the page together: every reader of the document parts it at the same boundaries, every
// action is one update with its origin (and a load never marks the document edited), and every
// write of the document takes its form from one decision.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { appForFile, bibleLoaded, grant, waitUntil } from '../lib/harness.mjs';

const { h, s } = appForFile({ bible: true });

const QUOTE = '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
  '<sup>16</sup> For God so loved see John <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">' +
  '— John 3:16 (KJV)</cite></blockquote>';

// Loads the markup and waits until every reader has taken it in.
const load = (markup) => s.run(`const { editor } = await import('./main.js');
  editor.setHTML(args[0]);
  editor.focus();
  await editor.whenPaused();`, markup);

// What each reader of the document makes of it, with the caret in the text node `at` (document
// order) at `offset`.
const readers = (query, at, offset) => s.run(`
  const m = await import('./main.js');
  const { referencesNow } = await import('./references.js');
  const { blockKindAt } = await import('./editor/blocks.js');
  const { openFind, closeFind } = await import('./readers/find.js');
  const el = m.editor.el;
  const texts = [];
  const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
  const { matches, nodes } = referencesNow();
  const underlined = matches.map((x) => x.ref.book + ' ' + x.ref.chapter + (x.ref.startVerse ? ':' + x.ref.startVerse : ''));
  openFind(false);
  const input = document.getElementById('find-input');
  input.value = args[0];
  input.dispatchEvent(new Event('input'));
  const found = document.getElementById('find-count').textContent;
  closeFind();
  getSelection().collapse(texts[args[1]], args[2]);
  const block = blockKindAt(el);
  const before = el.innerHTML;
  m.COMMANDS['quote-reference']();
  const quoted = el.innerHTML !== before;
  if (quoted) m.COMMANDS.undo();
  await m.editor.whenPaused();
  return { underlined, found, block, quoted, words: document.getElementById('status-words').textContent };`,
query, at, offset);

describe('one schema for every reader', () => {
  test('table cells, list items, quotations, plain block quotes and containers part the text alike', async () => {
    await bibleLoaded(s);
    await h.focusWindow('Tessaline');
    const cases = [
      // [markup, query for find, caret at [text node, offset], expected]
      // The control: one line holds the reference.
      ['<p>see John 3:16</p>', 'John 3:16', [0, 5],
        { underlined: ['John 3:16'], found: '1 of 1', block: 'paragraph', quoted: true, words: '3 words · < 1 min' }],
      ['<table><tbody><tr><td>see John </td><td>3:16</td></tr></tbody></table>', 'John 3:16', [0, 5],
        { underlined: [], found: 'No matches', block: 'paragraph', quoted: false, words: '3 words · < 1 min' }],
      ['<ul><li>see John</li><li>3:16 here</li></ul>', 'John 3:16', [0, 5],
        { underlined: [], found: 'No matches', block: 'bullet-list', quoted: false, words: '4 words · < 1 min' }],
      ['<div><p>see John</p><p>3:16</p></div>', 'John 3:16', [0, 5],
        { underlined: [], found: 'No matches', block: 'paragraph', quoted: false, words: '3 words · < 1 min' }],
      // A block quote without a citation is an ordinary block, ended like a paragraph.
      ['<blockquote>see John</blockquote><p>3:16</p>', 'John 3:16', [0, 5],
        { underlined: [], found: 'No matches', block: 'paragraph', quoted: false, words: '3 words · < 1 min' }],
      // A quotation's verses and its citation line are lines of their own; the citation is cited.
      [QUOTE, 'John — John', [2, 4],
        { underlined: ['John 3:16'], found: 'No matches', block: null, quoted: true, words: '6 words · < 1 min' }],
      // A quotation of another translation is a quotation alike, whether this build has it or not.
      ...['WEB', 'NIV'].map((t) => [QUOTE.replace('(KJV)', `(${t})`), 'John — John', [2, 4],
        { underlined: ['John 3:16'], found: 'No matches', block: null, quoted: true, words: '6 words · < 1 min' }]),
    ];
    for (const [markup, query, [at, offset], expected] of cases) {
      await load(markup);
      const got = await readers(query, at, offset);
      assert.deepEqual(got, expected, markup);
    }
  });

  test('a large document loaded in slices is read as the same blocks', async () => {
    // Past the size that goes in a slice at a time; the reference is split between two
    // paragraphs at the very end, beyond the first slice.
    const lines = 40000;
    const filler = Array.from({ length: lines }, (_, i) => `<p>line ${i} of the sermon text here</p>`).join('');
    const markup = `${filler}<p>see John</p><p>3:16</p><p>and John 3:17</p>`;
    await s.run(`const { editor } = await import('./main.js'); editor.setHTML(args[0]); await editor.settled();`, markup);
    const sliced = await s.run("return document.querySelectorAll('#editor > div[data-slice]').length");
    assert.ok(sliced > 1, `went in ${sliced} slices`);
    await waitUntil(s, `const { referencesNow } = await import('./references.js');
      return referencesNow().matches.length === 1;`, { timeout: 30000 });
    const got = await s.run(`const { referencesNow } = await import('./references.js');
      const { matches } = referencesNow();
      const { flatten } = await import('./readers/find.js');
      const { findAll, prepare } = await import('./readers/matching.js');
      const { text } = flatten(document.getElementById('editor'));
      return { refs: matches.map((x) => x.ref.chapter + ':' + x.ref.startVerse),
        found: findAll(prepare(text, { matchCase: true }), 'John 3:1').length,
        html: (await import('./main.js')).editor.getHTML().includes('data-slice') };`);
    assert.deepEqual(got, { refs: ['3:17'], found: 1, html: false });
    const words = (7 * lines + 6).toLocaleString('en-US');
    await waitUntil(s, `return document.getElementById('status-words').textContent.startsWith('${words} words')`, { timeout: 30000 })
      .catch(async (e) => assert.fail(`${e.message}: shows ${await s.run("return document.getElementById('status-words').textContent")}`));
  });
});

describe('one stream of changes', () => {
  test('every action is one update with its origin; loads never mark the document edited', async () => {
    await load('<p>Grace and peace</p><p>World without end</p>');
    await s.run(`const m = await import('./main.js');
      m.state.dirty = false; m.refreshStatus();
      window.updates = [];
      window.titles = [];
      m.editor.onUpdate((u) => window.updates.push(u.origin));
      new MutationObserver(() => window.titles.push(document.title)).observe(document.querySelector('title'), { childList: true, characterData: true, subtree: true });
      const t = m.editor.el.querySelector('p').firstChild;
      getSelection().collapse(t, 5);`);
    const updates = () => s.run('return window.updates.splice(0)');
    // Each action by the way a writer takes it, and what must follow it.
    const steps = [
      ['type', async () => h.xdotool('type', 'x'), ['typing']],
      ['heading', async () => h.xdotool('key', 'ctrl+alt+1'), ['command']],
      ['undo', async () => h.xdotool('key', 'ctrl+z'), ['undo']],
      ['redo', async () => h.xdotool('key', 'ctrl+shift+z'), ['redo']],
      ['bold', async () => s.run(`getSelection().selectAllChildren(document.querySelector('#editor h1, #editor p'));`)
        .then(() => h.xdotool('key', 'ctrl+b')), ['command']],
      ['paste', async () => s.run(`const p = document.querySelectorAll('#editor p')[0];
        getSelection().selectAllChildren(p);`).then(() => h.xdotool('key', 'ctrl+c'))
        .then(() => s.run("const p = document.querySelectorAll('#editor p')[0]; getSelection().collapse(p, p.childNodes.length);"))
        .then(() => h.xdotool('key', 'ctrl+v')), ['paste']],
      ['drop', async () => s.run(`const dt = new DataTransfer(); dt.setData('text/plain', 'dropped');
        const p = document.querySelectorAll('#editor p')[0]; const r = p.getBoundingClientRect();
        p.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, clientX: r.left + 2, clientY: r.top + 5, bubbles: true, cancelable: true }));`), ['drop']],
      ['replace all', async () => s.run(`const { openFind } = await import('./readers/find.js');
        openFind(true);
        document.getElementById('find-input').value = 'World';
        document.getElementById('find-input').dispatchEvent(new Event('input'));
        document.getElementById('replace-input').value = 'Ages';
        document.getElementById('replace-all').click();
        (await import('./readers/find.js')).closeFind();`), ['command']],
      ['load', async () => s.run("(await import('./main.js')).editor.setHTML('<p>Loaded</p>')"), ['load']],
      ['new', async () => s.run(`const m = await import('./main.js'); m.state.dirty = false; m.refreshStatus();
        window.titles = []; await m.newDoc();`), ['load']],
    ];
    await h.focusWindow('Tessaline');
    for (const [name, act, expected] of steps) {
      await updates();
      await act();
      await waitUntil(s, 'return window.updates.length > 0', { timeout: 5000 }).catch(() => {});
      // Anything an action set going is over once the updates rest.
      await s.run("await (await import('./main.js')).editor.whenPaused();");
      assert.deepEqual(await updates(), expected, name);
    }
    const after = await s.run(`const m = await import('./main.js');
      return { dirty: m.state.dirty, titles: window.titles, status: document.getElementById('status-dirty').textContent };`);
    assert.equal(after.dirty, false, 'a new document is not edited');
    assert.equal(after.status, '');
    assert.ok(after.titles.every((t) => !t.startsWith('•')), `the title never showed the edited mark: ${after.titles}`);
  });
});

describe('one decision of form', () => {
  test('the saved file and the crash copy are the same write, and the form follows the path', async () => {
    const docs = {
      html: `editor.setHTML('<p>Grace <b>and</b> peace</p><p>second line</p>')`,
      text: `editor.setText('Grace  and\\tpeace\\nsecond line')`,
    };
    const cases = [
      // [document, file name, form written]
      ['html', 'a.html', 'html'], ['html', 'b.HTM', 'html'], ['html', 'c.txt', 'text'], ['html', 'd', 'text'],
      ['text', 'e.html', 'html'], ['text', 'f.txt', 'text'], ['text', 'g', 'text'],
    ];
    await h.focusWindow('Tessaline');
    for (const [kind, name, form] of cases) {
      const path = h.path(name);
      await grant(s, path);
      await s.run(`const m = await import('./main.js'); const { editor } = m;
        ${docs[kind]};
        m.state.filePath = args[0]; m.state.dirty = true; m.refreshStatus();
        editor.focus();`, path);
      await h.xdotool('key', 'ctrl+s');
      await waitUntil(s, "return !(document.getElementById('status-dirty').textContent)");
      const written = readFileSync(path, 'utf8');
      // The shell's copy is made after the save, for the same path.
      const copy = await waitUntil(s, `const c = await __SHELL__.session.restore();
        return c && c.path === ${JSON.stringify(path)} && c.dirty === false ? c : null;`);
      assert.equal(copy.kind, form, `${kind} document at ${name}`);
      assert.equal(copy.content, written, `${kind} document at ${name}: the copy is the file`);
      if (form === 'html') assert.match(written, /<p[^>]*>/, name);
      else assert.doesNotMatch(written, /</, name);
    }
    // Without a path the copy is HTML, the form a first save proposes.
    await s.run(`const m = await import('./main.js'); m.editor.setText('plain'); m.state.filePath = null; m.state.dirty = true; m.refreshStatus();`);
    const untitled = await waitUntil(s, `const c = await __SHELL__.session.restore();
      return c && c.path === null && c.dirty === true ? c : null;`);
    assert.equal(untitled.kind, 'html');
  });
});
