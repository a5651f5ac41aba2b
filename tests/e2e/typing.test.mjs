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

describe('smart punctuation', () => {
  const Q = quote('John 11:35', '<sup>35</sup> Jesus wept.');

  test('quotes, dashes and dots typed become typographic, never in Scripture or a reference; one undo takes back only that', async () => {
    await bibleLoaded(s);
    await h.focusWindow('Tessaline');
    // [document with its caret, keys typed, the document after, after one Ctrl+Z, or null for no undo]
    const cases = [
      ['<p>|<br></p>', '"Hi," he said', '<p>“Hi,” he said</p>', null],
      ['<p>|<br></p>', "it's 'fine' (\"so\")", '<p>it’s ‘fine’ (“so”)</p>', null],
      ['<p>|<br></p>', 'wait -- then...', '<p>wait — then…</p>', null],
      ['<p>|<br></p>', 'see 1 Cor 13:4-7 -- "love"', '<p>see 1 Cor 13:4-7 — “love”</p>', null],
      ['<p>|<br></p>', 'say "', '<p>say “</p>', '<p>say "</p>'],
      ['<p>|<br></p>', 'a--', '<p>a—</p>', '<p>a--</p>'],
      ['<p>|<br></p>', 'so...', '<p>so…</p>', '<p>so...</p>'],
      [`<p>one</p>${Q.replace('Jesus', 'Jesus|')}<p>two</p>`, ' "a" -- b...', `<p>one</p>${Q.replace('Jesus', 'Jesus "a" -- b...')}<p>two</p>`, null],
    ];
    for (const [doc, typed, expected, undone] of cases) {
      await loadMarked(s, doc);
      await h.xdotool('type', '--delay', '30', typed);
      await h.keysLanded(s);
      assert.equal(await html(), expected, typed);
      if (undone === null) continue;
      await h.xdotool('key', 'ctrl+z');
      await h.keysLanded(s);
      assert.equal(await html(), undone, `${typed}, undone`);
    }
  });

  test('More ▸ Smart Punctuation turns it off and on, and closes the menu', async () => {
    const checked = () => s.run(`const item = document.querySelector('button[data-cmd="smart-punctuation"]');
      return [item.getAttribute('role'), item.getAttribute('aria-checked'), document.getElementById('more-menu').hidden]`);
    assert.deepEqual(await checked(), ['menuitemcheckbox', 'true', true]);
    for (const [state, expected] of [['false', '<p>"off"</p>'], ['true', '<p>“on”</p>']]) {
      await s.click('#more-button');
      await s.click('button[data-cmd="smart-punctuation"]');
      assert.deepEqual(await checked(), ['menuitemcheckbox', state, true]);
      await loadMarked(s, '<p>|<br></p>');
      await h.xdotool('type', '--delay', '30', state === 'true' ? '"on"' : '"off"');
      await h.keysLanded(s);
      assert.equal(await html(), expected);
    }
  });
});

describe('Clear Formatting', () => {
  test('Ctrl+Space: bold, italic, underline, sizes and headings back to plain paragraphs, quotations as they are, one step', async () => {
    const Q = quote('John 11:35', '<sup>35</sup> <b>Jesus</b> wept.');
    const doc = `<h1>[The <b>head</b></h1><p><i>it</i>, <u>under</u> and <span style="font-size: 22px;">big</span></p>${Q}` +
      '<ul><li><b>item</b></li></ul><h2>more]</h2><p><b>after</b></p>';
    await loadMarked(s, doc);
    const before = await html();
    await h.xdotool('key', 'ctrl+space');
    await h.keysLanded(s);
    assert.equal(await html(), `<p>The head</p><p>it, under and big</p>${Q}<ul><li>item</li></ul><p>more</p><p><b>after</b></p>`);
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.equal(await html(), before);
  });
});

describe('pictures', () => {
  test('a pasted or dropped picture is left out, and said so; the text beside it goes in', async () => {
    const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
    // [how, the data given, the document after]
    const cases = [
      ['paste', { 'text/html': `<b>before</b> <img src="${PNG}"> after` }, '<p>one <b>before</b>  after two</p>'],
      ['drop', { 'text/html': `<img src="${PNG}">` }, '<p>one  two</p>'],
      ['paste', { 'image/png': 'not really a picture' }, '<p>one  two</p>'],
    ];
    for (const [how, data, expected] of cases) {
      await loadMarked(s, '<p>one | two</p>');
      await s.run("(await import('./main.js')).flashInfo('')");
      await s.run(`const el = document.getElementById('editor');
        const data = new DataTransfer();
        for (const [type, value] of Object.entries(args[1])) data.setData(type, value);
        const at = getSelection().getRangeAt(0).getBoundingClientRect();
        el.dispatchEvent(args[0] === 'paste' ? new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
          : new DragEvent('drop', { dataTransfer: data, clientX: at.left, clientY: at.top + at.height / 2, bubbles: true, cancelable: true }));`,
      how, data);
      await s.run("await (await import('./main.js')).editor.whenPaused()");
      assert.equal(await html(), expected, `${how} ${Object.keys(data)}`);
      assert.equal(await info(), 'Pictures are not kept in documents yet.', `${how} ${Object.keys(data)}`);
    }
  });
});
