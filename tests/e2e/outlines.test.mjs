// Sermon outlines by the real keys: Tab and Shift+Tab move list items in and out at any depth as
// one undo step each, Enter on an empty sub-item goes one level out, the nesting survives saving and
// opening again, and the keyboard never traps the writer (a tab outside lists, F6 and Ctrl+Tab
// between the document and the panel, the caret kept when the focus comes back).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { appForFile, settlesTo, waitUntil } from '../lib/harness.mjs';
import { loadMarked } from '../lib/marked.mjs';

const { h, s } = appForFile();

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const settles = async (expected, message) => {
  try {
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(expected)}`, { timeout: 3000 });
  } catch {
    // the comparison below says what differs
  }
  assert.equal(await html(), expected, message);
};
// Whether the caret stands in the text node holding `text`, at that offset.
const caret = () => s.run(`const sel = getSelection();
  return [sel.anchorNode.nodeType === 3 ? sel.anchorNode.data : sel.anchorNode.nodeName, sel.anchorOffset];`);

describe('outlines', () => {
  test('Tab, Shift+Tab and Enter at list depths: the nesting, one undo step each, redo', async () => {
    await h.focusWindow('Tessaline');
    const cases = [
      // [document with the caret, key, document after]
      ['<ul><li>a</li><li>b|</li></ul>', 'Tab', '<ul><li>a<ul><li>b</li></ul></li></ul>'],
      // Joins the sub-list the item above already has.
      ['<ul><li>a<ul><li>x</li></ul></li><li>b|</li></ul>', 'Tab', '<ul><li>a<ul><li>x</li><li>b</li></ul></li></ul>'],
      // A third level; a numbered list nests a numbered list.
      ['<ol><li>a<ol><li>x</li><li>y|</li></ol></li></ol>', 'Tab', '<ol><li>a<ol><li>x<ol><li>y</li></ol></li></ol></li></ol>'],
      // The item's own sub-items come along, one level deeper with it.
      ['<ul><li>a</li><li>b|<ul><li>c</li></ul></li></ul>', 'Tab', '<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>'],
      // Shift+Tab: out one level, after the item that held it; the items below become its own.
      ['<ul><li>a<ul><li>x|</li><li>y</li></ul></li><li>b</li></ul>', 'shift+Tab',
        '<ul><li>a</li><li>x<ul><li>y</li></ul></li><li>b</li></ul>'],
      ['<ol><li>a<ol><li>x<ol><li>deep|</li></ol></li></ol></li></ol>', 'shift+Tab',
        '<ol><li>a<ol><li>x</li><li>deep</li></ol></li></ol>'],
      // A selection of two items moves both.
      ['<ul><li>a</li><li>[b</li><li>c]</li></ul>', 'Tab', '<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>'],
      // Enter on an empty sub-item: one level out; on a typed one, a new item as ever.
      ['<ul><li>a<ul><li>x</li><li>|<br></li></ul></li></ul>', 'Return', '<ul><li>a<ul><li>x</li></ul></li><li><br></li></ul>'],
      ['<ul><li>a<ul><li>x|</li></ul></li></ul>', 'Return', '<ul><li>a<ul><li>x</li><li><br></li></ul></li></ul>'],
    ];
    for (const [start, key, expected] of cases) {
      await loadMarked(s, start);
      const before = await html();
      await h.xdotool('key', key);
      await settles(expected, `${key} on ${start}`);
      const steps = await s.run("return (await import('./main.js')).editor.undoDepth");
      assert.equal(steps, 1, `one step: ${key} on ${start}`);
      await h.xdotool('key', 'ctrl+z');
      await settles(before, `undo of ${key} on ${start}`);
      await h.xdotool('key', 'ctrl+shift+z');
      await settles(expected, `redo of ${key} on ${start}`);
    }
    // The caret stays in the text it was in, so typing goes on there.
    await loadMarked(s, '<ul><li>a</li><li>be|</li></ul>');
    await h.xdotool('key', 'Tab');
    await h.xdotool('type', 'st');
    await settles('<ul><li>a<ul><li>best</li></ul></li></ul>');
    // Typed from scratch: an outline of three levels and back out.
    await loadMarked(s, '<p>|<br></p>');
    await h.xdotool('key', 'ctrl+shift+8');
    await h.xdotool('type', 'Point');
    await h.xdotool('key', 'Return', 'Tab');
    await h.xdotool('type', 'Sub');
    await h.xdotool('key', 'Return', 'Tab');
    await h.xdotool('type', 'Detail');
    await h.xdotool('key', 'Return', 'Return', 'Return');
    await h.xdotool('type', 'Next');
    await settles('<ul><li>Point<ul><li>Sub<ul><li>Detail</li></ul></li></ul></li><li>Next</li></ul>');
  });

  test('nested lists survive saving and opening again, and the text file shows their marks', async () => {
    const outline = '<h1>Grace</h1><ol><li>Given<ul><li>freely</li><li>to all<ol><li>Jew</li><li>Greek</li></ol></li></ul></li><li>Received</li></ol>';
    await loadMarked(s, outline);
    await h.focusWindow('Tessaline');
    const path = h.path('outline.html');
    await s.run("(await import('./main.js')).state.filePath = null");
    await h.xdotool('key', 'ctrl+s');
    await h.answerSave(path);
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(path, 'utf8'), outline);
    await s.run("const m = await import('./main.js'); m.editor.setHTML(''); m.state.dirty = false;");
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'ctrl+o');
    await h.answerOpen(path);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'outline.html'");
    assert.equal(await html(), outline);
    assert.equal(await s.run("return (await import('./main.js')).editor.serialize('text')"),
      'Grace\n\n1. Given\n  ◦ freely\n  ◦ to all\n    i. Jew\n    ii. Greek\n2. Received');
  });
});

describe('the keyboard never traps the writer', () => {
  test('Tab outside a list types a tab that stays when saved and opened again', async () => {
    await h.focusWindow('Tessaline');
    await loadMarked(s, '<p>Point|</p>');
    await h.xdotool('key', 'Tab');
    await h.xdotool('type', 'one');
    await waitUntil(s, "return document.getElementById('editor').textContent === 'Point\\tone'");
    assert.equal(await s.run("return document.activeElement.id"), 'editor');
    const saved = await s.run("return (await import('./main.js')).editor.serialize('html')");
    assert.match(saved, /<span class="Apple-tab-span" style="white-space:\s*pre;?">\t<\/span>/);
    await s.run("const m = await import('./main.js'); m.editor.setHTML(args[0]);", saved);
    assert.equal(await html(), saved);
    await h.xdotool('key', 'ctrl+z');
  });

  test('F6 and Ctrl+Tab move between the document and the panel; Tab back puts the caret where it was', async () => {
    await h.focusWindow('Tessaline');
    await loadMarked(s, '<p>first line</p><p>second li|ne</p>');
    for (const key of ['F6', 'ctrl+Tab']) {
      await h.xdotool('key', key);
      await waitUntil(s, "return document.activeElement.id === 'ref-input'");
      await h.xdotool('key', key);
      await waitUntil(s, "return document.activeElement.id === 'editor'");
      assert.deepEqual(await caret(), ['second line', 9], key);
    }
    // Out of the document by Shift+Tab and back by Tab: the caret is where it was, not at the top.
    await h.xdotool('key', 'F6');
    await waitUntil(s, "return document.activeElement.id === 'ref-input'");
    await s.run("document.getElementById('editor').blur(); document.getElementById('search-input').focus()");
    for (let i = 0; i < 12; i++) {
      await h.xdotool('key', 'shift+Tab');
      await h.keysLanded(s);
      if (await s.run("return document.activeElement.id === 'editor'")) break;
    }
    await waitUntil(s, "return document.activeElement.id === 'editor'");
    await settlesTo(caret, ['second line', 9], 'the caret back where it was');
    await h.xdotool('type', 'X');
    await settles('<p>first line</p><p>second liXne</p>');
  });
});
