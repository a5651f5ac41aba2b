// Quotations that stay true to the text: an edited quotation is marked on its citation line and in
// the cited list (display only), restored from the context menu as one undo step; the reference
// box, quote-reference and the cited list read an en dash as a range; the reference box says what
// of the typed text it left out; the search box reads curly quotes as straight ones.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { KJV, passage, quote } from '../lib/quotations.mjs';
import { appForFile, shellCaughtUp, waitFor, waitUntil } from '../lib/harness.mjs';
import { countColour } from '../lib/png.mjs';

const { h, s } = appForFile({ bible: true });

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const status = () => s.run("return document.getElementById('status-info').textContent");
// Loads a document (KJV text holds brackets, so no marks in it) with the caret right after the
// first occurrence of `caretAfter`, or at the end of the first paragraph.
const load = (markup, caretAfter = null) => s.run(`
  const { editor, flashInfo } = await import('./main.js');
  editor.setHTML(args[0]);
  await editor.settled();
  flashInfo('');
  editor.el.focus();
  const w = document.createTreeWalker(editor.el, NodeFilter.SHOW_TEXT);
  let t = w.nextNode();
  if (args[1] === null) getSelection().collapse(t, t.length);
  else {
    while (!t.data.includes(args[1])) t = w.nextNode();
    getSelection().collapse(t, t.data.indexOf(args[1]) + args[1].length);
  }`, markup, caretAfter);

// What the page shows about quotations: the badges (their tooltips) and the cited list's rows.
const shown = () => s.run(`await (await import('./main.js')).editor.settled?.();
  return {
    badges: [...document.querySelectorAll('#fidelity-marks .fidelity-mark')].map((b) => b.textContent + ': ' + b.title),
    rows: [...document.querySelectorAll('#cited-list .cited')].map((e) =>
      (e.querySelector('.ref').textContent + ' ' + e.querySelector('.differs').textContent).trim()),
  };`);
const badges = (n) => waitUntil(s, `return document.querySelectorAll('#fidelity-marks .fidelity-mark').length === ${n}`);

const popups = async () => (await h.searchWindows('--onlyvisible', '--class', '.*')).split('\n').length;
// Right-clicks at the middle of the first occurrence of the text in the document.
const rightClick = async (text) => {
  const [x, y] = await s.run(`const w = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
    let t = w.nextNode(); while (t && !t.data.includes(args[0])) t = w.nextNode();
    const i = t.data.indexOf(args[0]); const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + args[0].length);
    const b = r.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`, text);
  const before = await popups();
  await h.xdotool('mousemove', String(x), String(y));
  await h.xdotool('click', '3');
  await waitFor('the context menu', async () => (await popups()) > before);
  // Shown, the menu has the keyboard once the window's main loop has gone round after showing it.
  await shellCaughtUp(s);
};

describe('quotations that stay true', () => {
  test('a quotation edited is marked and listed, restored from the context menu as one step, and undone', async () => {
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('bible-panel').hidden = false");
    const psalm = passage('Psalms', 23, 1, 6);
    const john = passage('John', 3, 16);
    const doc = `<p>Two quotations.</p>${psalm}${john}<p>end</p>`;
    await load(doc, 'lie down in green');
    // Loaded as the text reads: nothing marked once the load's pause has been taken in.
    await s.run("await (await import('./main.js')).editor.whenPaused()");
    assert.deepEqual(await shown(), { badges: [], rows: ['Psalms 23:1-6', 'John 3:16'] });

    await h.xdotool('type', '--delay', '20', ' grassy');
    const edited = doc.replace('lie down in green', 'lie down in green grassy');
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(edited)}`);
    await badges(1);
    await waitUntil(s, "return document.querySelector('#cited-list .differs').textContent !== ''");
    assert.deepEqual(await shown(), {
      badges: ['edited: Psalms 23:2 differs from the KJV text'],
      rows: ['Psalms 23:1-6 — differs from the KJV text', 'John 3:16'],
    });
    // The mark lies outside the document, at the end of the Psalm's citation line; nothing of it
    // is saved.
    const place = await s.run(`const badge = document.querySelector('.fidelity-mark').getBoundingClientRect();
      const cite = document.querySelector('#editor blockquote cite'); const r = document.createRange(); r.selectNodeContents(cite);
      const line = [...r.getClientRects()].pop();
      const { contentFor } = await import('./main.js');
      return { outside: !document.getElementById('editor').contains(document.querySelector('.fidelity-mark')),
        beside: badge.left >= line.right && badge.left - line.right < 20 && badge.top < line.bottom && badge.bottom > line.top,
        saved: contentFor('/tmp/q.html').content };`);
    assert.deepEqual(place, { outside: true, beside: true, saved: edited });

    // Over the edited quotation the menu's page item restores it; over its citation too.
    await rightClick('He restoreth');
    await h.xdotool('key', 'Up', 'Return');
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(doc)}`);
    await badges(0);
    assert.equal(await status(), 'Restored the KJV text of Psalms 23:1-6.');
    await waitUntil(s, "return document.querySelector('#cited-list .differs').textContent === ''");
    assert.deepEqual(await shown(), { badges: [], rows: ['Psalms 23:1-6', 'John 3:16'] });

    // One undo brings the edit back, marked again; redo restores again.
    await s.run("document.getElementById('editor').focus()");
    await h.xdotool('key', 'ctrl+z');
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(edited)}`);
    await badges(1);
    await h.xdotool('key', 'ctrl+shift+z');
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(doc)}`);
    await badges(0);
  });

  test('the restore-quotation command at the caret; a single verse from a search comes back without its number', async () => {
    const single = quote('John 11:35', 'Jesus wept.');
    const cases = [
      // [document, caret after, typed, restored]
      [single, 'Jesus ', 'not ', single],
      [passage('John', 3, 16, 17), 'For God so ', 'dearly ', passage('John', 3, 16, 17)],
    ];
    for (const [doc, at, typed, restored] of cases) {
      await load(`<p>x</p>${doc}`, at);
      await h.xdotool('type', '--delay', '20', typed);
      await waitUntil(s, `return document.getElementById('editor').textContent.includes(${JSON.stringify(at + typed)})`);
      await badges(1);
      await s.run("(await import('./main.js')).runCommand('restore-quotation')");
      await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(`<p>x</p>${restored}`)}`);
      await badges(0);
    }
    // Outside an edited quotation the command says what it needs.
    await load(`<p>x</p>${passage('John', 3, 16)}`);
    await s.run("(await import('./main.js')).runCommand('restore-quotation')");
    assert.equal(await status(), 'Place the caret in an edited quotation to restore its text.');
  });
});

describe('the spell checker', () => {
  // The engine's red marks under the nth occurrence of a word in the document.
  const redUnder = async (word, nth) => {
    const box = await s.run(`const w = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
      let n = args[1];
      for (let t = w.nextNode(); t; t = w.nextNode()) {
        for (let at = t.data.indexOf(args[0]); at >= 0; at = t.data.indexOf(args[0], at + 1)) {
          if (n-- > 0) continue;
          const r = document.createRange(); r.setStart(t, at); r.setEnd(t, at + args[0].length);
          const b = r.getBoundingClientRect();
          return { x: b.left, y: b.bottom - 2, w: b.width, h: 8 };
        }
      }
      return null;`, word, nth);
    assert.ok(box, `occurrence ${nth} of ${word}`);
    return countColour(await s.screenshot(), box, [255, 127, 127], 60);
  };

  test("marks the writer's words, never a quotation's, and nothing of that is saved", async () => {
    await h.focusWindow('Tessaline');
    // Every word of the Bible is known to the checker: the quotation's word is made a misspelling
    // (an edited quotation is a quotation all the same), and the writer types the same word.
    const psalm = passage('Psalms', 23, 2).replace('He maketh', 'He makethh');
    const plain = '<blockquote>A plain block quote, mispelt.</blockquote>';
    await load(`<p>Notes.</p>${psalm}${plain}<p>end</p>`, 'He makethh');
    // Real keys: a space after the quotation's "makethh" has the engine check it, then the same
    // word typed into the writer's own line, which the engine marks.
    await h.xdotool('type', '--delay', '20', ' ');
    await h.xdotool('key', 'ctrl+End');
    await h.xdotool('type', '--delay', '20', ' makethh teh ');
    await waitUntil(s, "return document.getElementById('editor').textContent.includes('end makethh teh')");
    await waitFor('the red mark under the typed "makethh"', async () => (await redUnder('makethh', 1)) > 10);
    assert.equal(await redUnder('makethh', 0), 0, "the quotation's makethh is marked");

    // On screen only: the quotation carries the engine's switch, the plain block quote does not,
    // and the written document has none of it.
    const r = await s.run(`const { editor, contentFor } = await import('./main.js');
      return { shown: [...editor.el.querySelectorAll('blockquote')].map((q) => q.getAttribute('spellcheck')),
        saved: contentFor('/tmp/s.html').content };`);
    assert.deepEqual(r, {
      shown: ['false', null],
      saved: `<p>Notes.</p>${psalm.replace('He makethh me', 'He makethh &nbsp;me')}${plain}<p>end makethh teh&nbsp;</p>`,
    });
  });
});

describe('the panel boxes', () => {
  // Typed with real keys; a dash or quote that the keyboard has no key for is put in as pasted.
  const refBox = async (typed) => {
    await s.run(`document.getElementById('bible-panel').hidden = false;
      const box = document.getElementById('ref-input'); box.value = ''; box.focus();`);
    if (/^[\x20-\x7e]*$/.test(typed)) await h.xdotool('type', '--delay', '10', typed);
    else await s.run("document.getElementById('ref-input').value = args[0]", typed);
    await waitUntil(s, `return document.getElementById('ref-input').value === ${JSON.stringify(typed)}`);
    await h.xdotool('key', 'Return');
    await waitUntil(s, "return !!document.querySelector('#editor blockquote')");
  };

  test('an en dash is a range in the reference box, quote-reference and the cited list', async () => {
    await h.focusWindow('Tessaline');
    const cor = passage('1 Corinthians', 13, 4, 7);
    await load('<p>x</p>');
    await refBox('1 Corinthians 13:4\u20137');
    assert.ok((await html()).startsWith(`<p>x</p>${cor}`), await html());

    await load('<p>Read 1 Corinthians 13:4\u20137 aloud.</p>', '13:4');
    await h.xdotool('key', 'ctrl+shift+q');
    await waitUntil(s, "return !!document.querySelector('#editor blockquote')");
    assert.ok((await html()).startsWith(`<p>Read 1 Corinthians 13:4\u20137 aloud.</p>${cor}`), await html());
    // Cited twice: as typed and by the quotation's citation.
    await waitUntil(s, "return document.querySelector('#cited-list .count')?.textContent === '2 times'");
    assert.deepEqual((await shown()).rows, ['1 Corinthians 13:4-7']);
  });

  test('the reference box says what it left out; the search box reads curly quotes as straight ones', async () => {
    const cases = [
      // [typed, status]
      ['John 3:16, 18', 'Inserted John 3:16; \u201c, 18\u201d is not part of a reference.'],
      ['John 3:16 and more', 'Inserted John 3:16; \u201cand more\u201d is not part of a reference.'],
      ['John 3:16.', ''],
      ['(John 3:16) ', ''],
    ];
    for (const [typed, told] of cases) {
      await load('<p>x</p>');
      await refBox(typed);
      assert.ok((await html()).startsWith(`<p>x</p>${passage('John', 3, 16)}`), typed);
      assert.equal(await status(), told, typed);
    }
    await s.run(`document.getElementById('bible-results').replaceChildren();
      const box = document.getElementById('search-input'); box.value = 'my brother\u2019s keeper'; box.focus();`);
    await h.xdotool('key', 'Return');
    const cards = await waitUntil(s, `const box = document.getElementById('bible-results');
      return box.textContent !== '' && { note: !!box.querySelector('.results-note'),
        cards: [...box.querySelectorAll('.verse .ref')].map((c) => c.textContent) };`);
    assert.deepEqual(cards, { note: false, cards: ['Genesis 4:9'] });
  });
});
