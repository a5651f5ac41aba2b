// Headings and lists through the real keys: the blocks the selection touches change kind as one
// undo step, quotations never change, and the result survives saving and opening again.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { appForFile, waitUntil } from '../lib/harness.mjs';

const { h, s } = appForFile();

const QUOTE = '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
  'Jesus wept. <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">— John 11:35 (KJV)</cite></blockquote>';

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");

// Loads the markup and selects from the `from`-th text node at its offset to the `to`-th at its
// offset (text nodes counted in document order).
const load = (markup, [from, fromAt], [to, toAt] = [from, fromAt]) => s.run(`
  const { editor } = await import('./main.js');
  editor.setHTML(args[0]);
  editor.focus();
  const w = document.createTreeWalker(editor.el, NodeFilter.SHOW_TEXT);
  const t = []; for (let n = w.nextNode(); n; n = w.nextNode()) t.push(n);
  getSelection().setBaseAndExtent(t[args[1]], args[2], t[args[3]], args[4]);`, markup, from, fromAt, to, toAt);

const KEYS = {
  'heading-1': 'ctrl+alt+1', 'heading-2': 'ctrl+alt+2', 'paragraph': 'ctrl+alt+0',
  'bullet-list': 'ctrl+shift+8', 'numbered-list': 'ctrl+shift+7',
};

async function press(keys) {
  await h.xdotool('key', keys);
  await h.keysLanded(s);
}

describe('headings and lists', () => {
  test('each kind by its keys: markup, button state, one undo step, redo', async () => {
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '500', '400');
    const cases = [
      // [command, markup, selection, expected]
      ['heading-1', '<p>Title</p><p>Body</p>', [[0, 2]], '<h1>Title</h1><p>Body</p>'],
      ['heading-2', '<p>One</p><p>Two</p><p>Three</p>', [[0, 1], [1, 1]], '<h2>One</h2><h2>Two</h2><p>Three</p>'],
      ['heading-1', '<h1>Title</h1><p>Body</p>', [[0, 0]], '<p>Title</p><p>Body</p>'],
      ['paragraph', '<h2>Sub</h2><ul><li>a</li><li>b</li><li>c</li></ul>', [[0, 1], [2, 1]], '<p>Sub</p><p>a</p><p>b</p><ul><li>c</li></ul>'],
      ['bullet-list', '<p>Milk</p><p>Bread</p><p>After</p>', [[0, 1], [1, 2]], '<ul><li>Milk</li><li>Bread</li></ul><p>After</p>'],
      ['numbered-list', '<p>First</p><p>Second</p>', [[0, 0], [1, 6]], '<ol><li>First</li><li>Second</li></ol>'],
      // Toggling off in the middle splits the list.
      ['bullet-list', '<ul><li>a</li><li>b</li><li>c</li></ul>', [[1, 0]], '<ul><li>a</li></ul><p>b</p><ul><li>c</li></ul>'],
      // The other kind of list: only the touched items change, and join their neighbours.
      ['numbered-list', '<ol><li>a</li></ol><ul><li>b</li><li>c</li></ul>', [[1, 1]], '<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>'],
      // A paragraph made a list item joins the list before it.
      ['bullet-list', '<ul><li>a</li></ul><p>b</p>', [[1, 1]], '<ul><li>a</li><li>b</li></ul>'],
      // Formatting inside the line stays.
      ['heading-2', '<p>The <b>good</b> news</p>', [[1, 2]], '<h2>The <b>good</b> news</h2>'],
      // A selection across a quotation changes the lines around it, never the quotation.
      ['heading-1', `<p>Before</p>${QUOTE}<p>After</p>`, [[0, 1], [3, 2]], `<h1>Before</h1>${QUOTE}<h1>After</h1>`],
      ['bullet-list', `<p>Before</p>${QUOTE}<p>After</p>`, [[1, 3]], `<p>Before</p>${QUOTE}<p>After</p>`],
      // A block quote that is no Scripture quotation (no citation) is an ordinary block: its
      // lines take the kind like any other, alone or as a line itself.
      ['heading-2', '<blockquote><p>Kept</p><p>Also</p></blockquote><p>After</p>', [[0, 1], [2, 2]],
        '<blockquote><h2>Kept</h2><h2>Also</h2></blockquote><h2>After</h2>'],
      ['heading-1', '<blockquote>Pasted from a page</blockquote>', [[0, 3]], '<h1>Pasted from a page</h1>'],
      // A selection that ends at the very start of a line leaves that line alone.
      ['heading-2', '<p>One</p><p>Two</p>', [[0, 0], [1, 0]], '<h2>One</h2><p>Two</p>'],
    ];
    for (const [cmd, markup, [from, to], expected] of cases) {
      const what = `${cmd} on ${markup}`;
      await load(markup, from, to);
      await press(KEYS[cmd]);
      assert.equal(await html(), expected, what);
      if (expected !== markup) {
        await press('ctrl+z');
        assert.equal(await html(), markup, `undo of ${what}`);
        await press('ctrl+shift+z');
        assert.equal(await html(), expected, `redo of ${what}`);
      }
    }
  });

  test('the buttons show the kind at the caret', async () => {
    await load(`<h1>T</h1><h2>S</h2><p>p</p><ul><li>u</li></ul><ol><li>o</li></ol>${QUOTE}`, [0, 0]);
    const at = (i) => s.run(`const w = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
      let n = w.nextNode(); for (let k = 0; k < args[0]; k++) n = w.nextNode();
      getSelection().collapse(n, 0); await new Promise((r) => setTimeout(r, 50));
      return [...document.querySelectorAll('#block-group button.active')].map((b) => b.dataset.cmd);`, i);
    const expected = [['heading-1'], ['heading-2'], ['paragraph'], ['bullet-list'], ['numbered-list'], []];
    for (let i = 0; i < expected.length; i++) assert.deepEqual(await at(i), expected[i], `text ${i}`);
  });

  test('typing a title in an empty document: the heading key, then Enter continues in a paragraph', async () => {
    await s.run(`const { editor } = await import('./main.js'); editor.setHTML(''); editor.focus();`);
    await h.xdotool('key', 'ctrl+alt+1');
    await h.xdotool('type', '--delay', '20', 'Sermon');
    await h.xdotool('key', 'Return');
    await h.xdotool('type', '--delay', '20', 'Body');
    await waitUntil(s, "return document.getElementById('editor').textContent === 'SermonBody'");
    assert.equal(await html(), '<h1>Sermon</h1><p>Body</p>');
    // Undone back to the empty document, the buttons no longer show the heading that went.
    for (let i = 0; i < 6 && (await html()) !== ''; i++) await press('ctrl+z');
    assert.equal(await html(), '');
    assert.deepEqual(await s.run("return [...document.querySelectorAll('#toolbar button.active')].map((b) => b.dataset.cmd)"),
      ['paragraph']);
  });

  test('Enter on an empty list item ends the list', async () => {
    await load('<p>x</p>', [0, 1]);
    await h.xdotool('key', 'ctrl+shift+8');
    await h.xdotool('type', '--delay', '20', 'one');
    await h.xdotool('key', 'Return', 'Return');
    await h.xdotool('type', '--delay', '20', 'after');
    await waitUntil(s, "return document.getElementById('editor').textContent.endsWith('after')");
    assert.equal(await html(), '<ul><li>xone</li></ul><p>after</p>');
  });

  test('headings and lists survive saving, opening again and exporting exactly', async () => {
    const markup = '<h1>Grace</h1><p>Intro</p><h2>Points</h2><ol><li>One</li><li>Two</li></ol><ul><li>Note</li></ul>';
    await load('<p>Grace</p><p>Intro</p><p>Points</p><p>One</p><p>Two</p><p>Note</p>', [0, 0]);
    await press('ctrl+alt+1');
    await s.run(`const t = document.querySelectorAll('#editor p')[1].firstChild; getSelection().collapse(t, 0)`);
    await press('ctrl+alt+2');
    await s.run(`const p = document.querySelectorAll('#editor p'); getSelection().setBaseAndExtent(p[1].firstChild, 0, p[2].firstChild, 1)`);
    await press('ctrl+shift+7');
    await s.run(`const p = document.querySelectorAll('#editor p'); getSelection().collapse(p[1].firstChild, 0)`);
    await press('ctrl+shift+8');
    assert.equal(await html(), markup);

    const file = h.path('outline.html');
    await s.run(`(await import('./main.js')).state.filePath = null`);
    await h.xdotool('key', 'ctrl+s');
    await h.answerSave(file);
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(file, 'utf8'), markup);

    await s.run(`(await import('./main.js')).editor.setHTML('')`);
    await s.run(`(await import('./main.js')).state.dirty = false`);
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'ctrl+o');
    await h.answerOpen(file);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'outline.html'");
    assert.equal(await html(), markup);

    const exported = h.path('outline-export.html');
    await s.click('#toolbar button[data-cmd="export-html"]');
    await h.answerSave(exported);
    await waitUntil(s, "return document.getElementById('status-info').textContent.startsWith('Exported')");
    assert.ok(readFileSync(exported, 'utf8').includes(`<body>\n${markup}\n</body>`));
  });
});
