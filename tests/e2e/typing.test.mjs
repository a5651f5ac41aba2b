// What a writer notices while typing and pasting: Ctrl+Shift+V pastes the text of whatever the
// clipboard holds, as one step; straight quotes, double hyphens and three dots become typographic
// ones as they are typed, never in Scripture or a reference, and one undo takes back only that.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, bibleLoaded } from '../lib/harness.mjs';
import { loadMarked } from '../lib/marked.mjs';
import { quote } from '../lib/quotations.mjs';

const { h, s } = appForFile();

const html = () => s.run("return (await import('./main.js')).editor.getHTML().replace(/&nbsp;/g, ' ')");
const info = () => s.run("return document.getElementById('status-info').textContent");

// Puts content on the real clipboard with a real Ctrl+C in the panel's results box: text from a
// text area, HTML rendered and selected (the engine copies its text too), or HTML alone (a copy
// handler gives the markup and nothing else, as some programs do).
async function toClipboard(kind, value) {
  await s.run(`const box = document.getElementById('bible-results');
    document.getElementById('bible-panel').hidden = false;
    if (args[0] === 'text') {
      const area = document.createElement('textarea');
      area.value = args[1];
      box.replaceChildren(area);
      area.focus(); area.select();
    } else {
      const src = document.createElement('div');
      src.contentEditable = 'true';
      src.innerHTML = args[1] || 'x';
      box.replaceChildren(src);
      if (args[0] === 'html alone') {
        src.addEventListener('copy', (e) => { e.preventDefault(); e.clipboardData.setData('text/html', args[1]); });
      }
      src.focus();
      const r = document.createRange(); r.selectNodeContents(src);
      getSelection().removeAllRanges(); getSelection().addRange(r);
    }`, kind, value);
  await h.focusWindow('Tessaline');
  await h.xdotool('key', 'ctrl+c');
  await h.keysLanded(s);
}

describe('Ctrl+Shift+V', () => {
  test('pastes the text of a clipboard of text, HTML and text, or HTML alone, as one step; an empty one says so', async () => {
    const RICH = '<h2>Grace</h2><p>so <b>great</b> a gift</p>';
    // [what the clipboard holds, its content, the document after, the status bar]
    const cases = [
      ['text', 'plain\twords', '<p>one plain<span style="white-space: pre;">\t</span>words two</p>', ''],
      ['html and text', RICH, '<p>one Grace</p><p><br></p><p>so great a gift two</p>', ''],
      ['html alone', RICH, '<p>one Grace</p><p><br></p><p>so great a gift two</p>', ''],
      ['html alone', '', '<p>one  two</p>', 'The clipboard holds no text.'],
    ];
    for (const [kind, content, expected, told] of cases) {
      await toClipboard(kind === 'html and text' ? 'html' : kind, content);
      await loadMarked(s, '<p>one | two</p>');
      await h.xdotool('key', 'ctrl+shift+v');
      await h.keysLanded(s);
      await s.run("await (await import('./main.js')).editor.whenPaused()");
      assert.equal(await html(), expected, kind);
      assert.equal(await info(), told, kind);
      // One step: one undo gives the document back.
      await h.xdotool('key', 'ctrl+z');
      await h.keysLanded(s);
      assert.equal(await html(), '<p>one  two</p>', `${kind}, undone`);
    }
  });
});
