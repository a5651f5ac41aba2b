// Where typing goes: the caret comes back to the document where the user left it, typed lines
// are paragraphs, and the panel can be worked from the keyboard.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, waitUntil } from '../lib/harness.mjs';

const { h, s } = appForFile({ bible: true });

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");

// Loads markup and puts the caret after the first occurrence of `after` in its text.
const caretAfter = (markup, after) => s.run(`
  const { editor } = await import('./main.js');
  editor.setHTML(args[0]);
  editor.focus();
  const w = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) {
    const i = n.data.indexOf(args[1]);
    if (i >= 0) { getSelection().collapse(n, i + args[1].length); break; }
  }
  await new Promise((r) => setTimeout(r, 50));`, markup, after);

describe('the caret comes back', () => {
  test('after the panel, a shortcut from a box, a card or an insertion, typing goes where the user left off', async () => {
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '500', '400');
    // [what takes the focus away and gives it back, what the document holds after typing "X"]
    const roads = [
      ['panel hidden and shown', async () => {
        await s.click('#toolbar button[data-cmd="toggle-bible"]');
        await s.click('#toolbar button[data-cmd="toggle-bible"]');
        await s.click('#toolbar button[data-cmd="toggle-bible"]');
      }, '<p>one</p><p>twoX three</p>'],
      ['Ctrl+B from the search box', async () => {
        await s.run("document.getElementById('search-input').focus()");
        await h.xdotool('key', 'ctrl+b');
      }, '<p>one</p><p>two<b>X</b> three</p>'],
      ['Escape in the reference box', async () => {
        await s.run("document.getElementById('ref-input').focus()");
        await h.xdotool('key', 'Escape');
      }, '<p>one</p><p>twoX three</p>'],
    ];
    for (const [road, away, expected] of roads) {
      await caretAfter('<p>one</p><p>two three</p>', 'two');
      await away();
      await h.keysLanded(s);
      assert.equal(await s.run('return document.activeElement.id'), 'editor', road);
      await h.xdotool('type', 'X');
      await h.keysLanded(s);
      assert.equal(await html(), expected, road);
    }
  });

  test('search cards are reached with Tab and inserted with Enter or Space, at the caret', async () => {
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '500', '400');
    for (const keyName of ['Return', 'space']) {
      await caretAfter('<p>one</p><p>two three</p>', 'three');
      await s.run(`document.getElementById('bible-panel').hidden = false;
        const box = document.getElementById('search-input'); box.value = 'jesus wept'; box.focus();
        (await import('./main.js')).runSearch();`);
      await waitUntil(s, "return document.querySelector('#bible-results .verse')", { what: 'the search\'s cards' });
      await h.xdotool('key', '--delay', '50', 'Tab', 'Tab');
      await h.keysLanded(s);
      assert.equal(await s.run("return document.activeElement.className"), 'verse', keyName);
      await h.xdotool('key', keyName);
      await h.keysLanded(s);
      assert.match(await html(), /^<p>one<\/p><p>two three<\/p><blockquote[^>]*>Jesus wept\. <cite[^>]*>— John 11:35 \(KJV\)<\/cite><\/blockquote><p><br><\/p>$/, keyName);
      assert.equal(await s.run('return document.activeElement.id'), 'editor');
    }
  });

  test('after New or Open the caret is at the start', async () => {
    await caretAfter('<p>one</p><p>two three</p>', 'three');
    await s.run("const m = await import('./main.js'); m.state.dirty = false; m.editor.setHTML('<p>opened text</p>'); m.editor.focus();");
    await h.xdotool('type', 'X');
    await h.keysLanded(s);
    assert.equal(await html(), '<p>Xopened text</p>');
  });
});

describe('typed text', () => {
  test('Enter makes paragraphs, like those of an opened document', async () => {
    await s.run("const { editor } = await import('./main.js'); editor.setHTML(''); editor.focus();");
    await h.xdotool('type', '--delay', '20', 'first');
    await h.xdotool('key', 'Return');
    await h.xdotool('type', '--delay', '20', 'second');
    await h.keysLanded(s);
    assert.equal(await html(), '<p>first</p><p>second</p>');
  });

  test('plain text: lines are paragraphs, references underlined, Enter writes the file\'s own line end', async () => {
    const got = await s.run(`
      const { editor } = await import('./main.js');
      const { refreshReferences } = await import('./references.js');
      const el = document.getElementById('editor');
      const text = 'Read John 3:16  twice \\r\\n\\r\\n\\tand Gen 1:1  \\r\\n   end';
      editor.setText(text);
      refreshReferences(el);
      const h = CSS.highlights.get('bible-ref');
      const refs = h ? [...h].map((r) => r.toString()) : [];
      const back = editor.getText() === text;
      editor.focus();
      const last = el.lastChild.firstChild;
      getSelection().collapse(last, last.length);
      document.execCommand('insertParagraph');
      document.execCommand('insertText', false, 'more  spaced ');
      return { refs, back, lines: el.children.length, after: editor.getText() };`);
    assert.deepEqual(got, { refs: ['John 3:16', 'Gen 1:1'], back: true, lines: 5,
      after: 'Read John 3:16  twice \r\n\r\n\tand Gen 1:1  \r\n   end\r\nmore  spaced ' });
  });
});

describe('large documents', () => {
  test('go in a slice at a time: the window keeps drawing, typing is taken where it was typed, a save takes all of it', async () => {
    const got = await s.run(`
      const { editor } = await import('./main.js');
      const el = document.getElementById('editor');
      const line = 'In the beginning God created the heaven and the earth.  Gen 1:1';
      const text = Array.from({ length: 60000 }, (_, i) => i + ' ' + line).join('\\n');
      editor.setText(text);
      const first = el.querySelectorAll('p').length;
      // Typing while it goes in lands where it was typed, not somewhere in the middle.
      el.focus();
      getSelection().collapse(el.firstChild.firstChild.firstChild, 0);
      document.execCommand('insertText', false, 'typed ');
      let frames = 0;
      let settled = false;
      editor.loading.then(() => { settled = true; });
      while (!settled) { await new Promise((r) => requestAnimationFrame(r)); frames += 1; }
      // Typing works again once it is all in, and the text written back is the file's own.
      const last = [...el.querySelectorAll('p')].pop().firstChild;
      getSelection().collapse(last, last.length);
      document.execCommand('insertParagraph');
      document.execCommand('insertText', false, 'end');
      return { size: text.length, first, frames, all: el.querySelectorAll('p').length,
        same: editor.getText() === 'typed ' + text + '\\nend' };`);
    assert.ok(got.size > 3_000_000, `${got.size}`);
    assert.ok(got.first < 60000 && got.frames > 3, JSON.stringify(got));
    assert.deepEqual([got.all, got.same], [60001, true]);
  });

  test('a large HTML document gives back exactly its markup, with nothing of the slices in it', async () => {
    const got = await s.run(`
      const { editor } = await import('./main.js');
      const html = Array.from({ length: 30000 }, (_, i) => '<p>Paragraph ' + i + ' with <b>bold</b> words, see Gen 1:1.</p>').join('');
      editor.setHTML(html);
      await editor.loading;
      const el = document.getElementById('editor');
      return { size: html.length, same: editor.getHTML() === html, slices: el.querySelectorAll('[data-slice]').length };`);
    assert.ok(got.size > 1_500_000 && got.slices > 1, JSON.stringify(got));
    assert.equal(got.same, true);
  });
});
