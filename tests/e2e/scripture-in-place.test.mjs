// Scripture where the writer is: a remembered phrase found from the panel, a typed reference
// quoted where it stands (keys, menu entry, context menu), and the view kept on the caret.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, shellCaughtUp, waitUntil, waitFor } from '../lib/harness.mjs';
import { loadMarked } from '../lib/marked.mjs';
import { KJV, passage, quote } from '../lib/quotations.mjs';

const { h, s } = appForFile({ bible: true });
const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const status = () => s.run("return document.getElementById('status-info').textContent");
// Real keys take effect a little later: waits for the document to read as expected, then compares.
const settles = async (expected, message) => {
  try {
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() === ${JSON.stringify(expected)}`, { timeout: 3000 });
  } catch {
    // the comparison below says what differs
  }
  assert.equal(await html(), expected, message);
};

// Loads a document with its caret or selection marked, and clears the status bar's message.
const load = async (markup) => {
  await loadMarked(s, markup);
  await s.run("(await import('./main.js')).flashInfo('')");
};

describe('forgiving search in the panel', () => {
  test('a phrase as remembered finds its verses under a line that says so; exact hits and misses stay as they were', async () => {
    await s.run("document.getElementById('bible-panel').hidden = false");
    await h.focusWindow('Tessaline');
    // [query, note shown, card labels (first ones), card count]
    const cases = [
      ['darkness was upon', true, ['Genesis 1:2', 'Genesis 15:12', 'Revelation 16:10'], 3],
      ['The LORD is my shepherd', true, ['Psalms 23:1'], 2],
      ['jesus wept', false, ['John 11:35'], 1],
      ['love', false, ['Genesis 22:2'], 100],
      ['zebra shepherd', false, [], 0],
    ];
    for (const [query, noted, labels, count] of cases) {
      await s.run(`document.getElementById('bible-results').replaceChildren();
        const box = document.getElementById('search-input'); box.value = ''; box.focus();`);
      await h.xdotool('type', '--delay', '5', query);
      await h.xdotool('key', 'Return');
      const got = await waitUntil(s, `const box = document.getElementById('bible-results');
        return box.textContent !== '' && { text: box.textContent, first: box.firstChild.className ?? null,
          note: box.querySelector('.results-note')?.textContent ?? null,
          cards: [...box.querySelectorAll('.verse')].map((c) => c.querySelector('.ref').textContent) };`);
      assert.equal(got.note, noted ? 'No exact match. Verses with all these words:' : null, query);
      if (noted) assert.equal(got.first, 'results-note', query);
      assert.deepEqual(got.cards.slice(0, labels.length), labels, query);
      assert.equal(got.cards.length, count, query);
      if (count === 0) assert.equal(got.text, 'No results.', query);
    }
  });

  test('a forgiving hit inserts the verse as any card does', async () => {
    await load('<p>Psalm:|</p>');
    await s.run(`document.getElementById('bible-panel').hidden = false;
      const box = document.getElementById('search-input'); box.value = 'the lord is my shepherd'; box.focus();
      (await import('./main.js')).runSearch();`);
    await s.click('#bible-results .verse');
    assert.equal(await html(), `<p>Psalm:</p>${quote('Psalms 23:1', KJV.Psalms[22][0])}<p><br></p>`);
  });
});

describe('quote-reference', () => {
  const after = (q) => `${q}<p>X</p>`;
  const john316 = passage('John', 3, 16);
  const cited = passage('John', 11, 35);
  // [document with caret or selection, document after quoting and typing "X"]
  const cases = [
    ['<p>|John 3:16 says it.</p>', `<p>John 3:16 says it.</p>${after(john316)}`],
    // A block after it: no empty paragraph is left between (a gap on paper); the caret goes on there.
    ['<p>As Jo|hn 3:16 says.</p><p>next</p>', `<p>As John 3:16 says.</p>${john316}<p>Xnext</p>`],
    ['<p>As John 3:16|</p><p><br></p><p>next</p>', `<p>As John 3:16</p>${john316}<p>X</p><p>next</p>`],
    ['<p>Read Psalm 2|3 today.</p>', `<p>Read Psalm 23 today.</p>${after(passage('Psalms', 23, 1, 6))}`],
    ['<p>See [Gen 1:1-3] and Rom 8:28.</p>', `<p>See Gen 1:1-3 and Rom 8:28.</p>${after(passage('Genesis', 1, 1, 3))}`],
    ['<ul><li>one Ex. 20:3| two</li><li>three</li></ul>',
      `<ul><li><p>one Ex. 20:3 two</p>${after(passage('Exodus', 20, 3))}</li><li>three</li></ul>`],
    [`<p>one</p>${cited.replace('— John', '— Jo|hn')}<p>two</p>`, `<p>one</p>${cited}${cited}<p>Xtwo</p>`],
  ];

  test('at the start, middle and end of a reference, on a chapter, a selection, a list line and a citation: after its block, one undo', async () => {
    await h.focusWindow('Tessaline');
    for (const [start, expected] of cases) {
      await load(start);
      const before = await html();
      await h.xdotool('key', 'ctrl+shift+q');
      await h.xdotool('type', 'X');
      await settles(expected, start);
      // The typing, then the whole insertion.
      await h.xdotool('key', 'ctrl+z', 'ctrl+z');
      await settles(before, `${start} undone`);
    }
  });

  test('outside a reference it says so and changes nothing; the menu entry does the same as the keys', async () => {
    for (const start of ['<p>No reference| here.</p>', '<p>Jude 5| is not one.</p>']) {
      await load(start);
      const before = await html();
      await s.click('#more-button');
      await s.click('#more-menu button[data-cmd="quote-reference"]');
      assert.equal(await status(), 'Place the caret on a reference to quote it.', start);
      assert.equal(await html(), before, start);
    }
    await load('<p>Then 1 Cor 13:4| again.</p>');
    await s.click('#more-button');
    await s.click('#more-menu button[data-cmd="quote-reference"]');
    assert.equal(await html(), `<p>Then 1 Cor 13:4 again.</p>${passage('1 Corinthians', 13, 4)}<p><br></p>`);
  });
});

describe('the context menu', () => {
  // Right-clicks at the middle of the given text of the document's first paragraph, in screen
  // coordinates (the window stands at the screen's corner, the page fills it).
  const rightClick = async (text) => {
    const [x, y] = await s.run(`const t = document.querySelector('#editor p').firstChild;
      const i = t.data.indexOf(args[0]); const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + args[0].length);
      const b = r.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`, text);
    const before = await popups();
    await h.xdotool('mousemove', String(x), String(y));
    await h.xdotool('click', '3');
    // The menu is a window of its own; keys go to it once it is shown.
    await waitFor('the context menu', async () => (await popups()) > before);
    await shellCaughtUp(s);
    return before;
  };
  const popups = async () => (await h.searchWindows('--onlyvisible', '--class', '.*')).split('\n').length;

  test('over a reference it offers "Quote {label}" last, and choosing it quotes that reference', async () => {
    await h.focusWindow('Tessaline');
    await load('<p>Plain words, then Psalm 23:1-2 and more.</p><p>last</p>');
    await rightClick('23:1');
    // Up from no item picks the menu's last one.
    await h.xdotool('key', 'Up', 'Return');
    await settles(`<p>Plain words, then Psalm 23:1-2 and more.</p>${passage('Psalms', 23, 1, 2)}<p>last</p>`);
    await h.xdotool('key', 'ctrl+z');
    await settles('<p>Plain words, then Psalm 23:1-2 and more.</p><p>last</p>');

    // Over plain words the item is not there, also right after a menu that had it.
    await rightClick('Psalm');
    await h.xdotool('key', 'Escape');
    const before = await rightClick('Plain');
    await h.xdotool('key', 'Up', 'Return');
    // The menu has gone and the window has passed on what was chosen, before it answered a ping.
    await waitFor('the context menu to close', async () => (await popups()) <= before);
    await h.pinged((await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n').pop());
    assert.equal(await s.run("return document.querySelector('#editor blockquote')"), null);
  });
});

describe('the view keeps the caret in sight', () => {
  // A long document with the caret in paragraph 150's reference, scrolled so that it shows.
  const longDocument = async () => {
    const paragraphs = Array.from({ length: 240 }, (_, i) => `<p>Paragraph ${i} says John 3:16 in plain words.</p>`);
    await load(paragraphs.join('').replace('Paragraph 150 says John 3:16', 'Paragraph 150 says John 3:1|6'));
    return s.run(`const main = document.querySelector('main');
      main.scrollTop = document.querySelectorAll('#editor p')[150].offsetTop - 200;
      await new Promise((r) => requestAnimationFrame(r));
      return main.scrollTop;`);
  };
  // Where the caret stands within the scroller's view, and how far it is scrolled.
  const view = () => s.run(`const main = document.querySelector('main');
    const sel = getSelection(); const r = document.createRange(); r.setStart(sel.focusNode, sel.focusOffset);
    let b = r.getClientRects()[0];
    if (!b || b.height === 0) b = (sel.focusNode.nodeType === 1 ? sel.focusNode : sel.focusNode.parentElement).getBoundingClientRect();
    const m = main.getBoundingClientRect();
    return { top: main.scrollTop, visible: b.top >= m.top && b.top + 10 <= m.top + main.clientHeight };`);

  test('after Escape from a panel box, hiding the panel, a panel insertion and quote-reference', async () => {
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('bible-panel').hidden = false");
    const inDocument = "return document.activeElement.id === 'editor'";
    const inserted = "return document.activeElement.id === 'editor' && !!document.querySelector('#editor blockquote')";
    // [road, what is done, when it is done, whether the view stays where it was]
    const roads = [
      ['Escape from the reference box', async () => {
        await s.run("document.getElementById('ref-input').focus()");
        await h.xdotool('key', 'Escape');
      }, inDocument, true],
      ['Escape from the search box', async () => {
        await s.run("document.getElementById('search-input').focus()");
        await h.xdotool('key', 'Escape');
      }, inDocument, true],
      ['the panel hidden', async () => {
        await s.run("document.getElementById('ref-input').focus()");
        await s.click('#toolbar button[data-cmd="toggle-bible"]');
      }, inDocument, true],
      ['an insertion from the reference box', async () => {
        await s.run(`document.getElementById('bible-panel').hidden = false;
          const box = document.getElementById('ref-input'); box.value = 'Psalm 119'; box.focus();`);
        await h.xdotool('key', 'Return');
      }, inserted, false],
      ['quote-reference', async () => {
        await h.xdotool('key', 'ctrl+shift+q');
      }, inserted, false],
    ];
    for (const [road, act, done, still] of roads) {
      const top = await longDocument();
      assert.ok(top > 1000, road);
      await act();
      await waitUntil(s, done).catch((e) => assert.fail(`${road}: ${e.message}`));
      await s.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
      const got = await view();
      assert.ok(got.visible, `${road}: caret shown`);
      // Where the caret stayed put the view does too; after an insertion it moves only down, to
      // just past the new block.
      if (still) assert.equal(got.top, top, road);
      else assert.ok(got.top >= top, `${road}: ${got.top} from ${top}`);
    }
  });
});
