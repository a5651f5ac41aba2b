// Find and replace as a writer uses it: the bar by its keys, matches painted and counted, replacing
// one or all as single undo steps, quotations found but never changed.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, waitUntil, settlesTo } from '../lib/harness.mjs';

const { h, s } = appForFile();

const QUOTE = '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
  'For God so loved the world <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">— John 3:16 (KJV)</cite></blockquote>';

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const bar = () => s.run(`const text = (r) => { const x = document.createRange();
    x.setStart(r.startContainer, r.startOffset); x.setEnd(r.endContainer, r.endOffset); return x.toString(); };
  return {
  open: !document.getElementById('find-bar').hidden,
  replace: !document.getElementById('replace-row').hidden,
  count: document.getElementById('find-count').textContent,
  focus: document.activeElement.id,
  matches: [...(CSS.highlights.get('find-match') ?? [])].map(text),
  current: [...(CSS.highlights.get('find-current') ?? [])].map(text),
  // Verses share their block with the citation, where the engine paints no highlight: boxes
  // laid over the text mark them.
  marked: document.querySelectorAll('#find-marks .find-mark').length,
  info: document.getElementById('status-info').textContent }`);

async function load(markup) {
  await s.run(`const m = await import('./main.js');
    m.editor.setHTML(args[0]); m.editor.focus(); m.flashInfo('');
    getSelection().collapse(m.editor.el, 0);`, markup);
  await h.focusWindow('Tessaline');
  await h.xdotool('mousemove', '300', '500');
}

// Types into the focused box with real keys and waits until the count has answered. A letter the
// keyboard has no key for (Greek, Hebrew) goes in as an input method puts it: xdotool would remap a
// spare key for it, which a busy X server can take in the wrong order.
async function typeQuery(text) {
  if (/^[\x20-\x7e]*$/.test(text)) await h.xdotool('type', '--delay', '15', text);
  else {
    await s.run(`const box = document.getElementById('find-input');
      box.value = args[0]; box.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: args[0] }));`, text);
  }
  await waitUntil(s, `return document.getElementById('find-input').value === ${JSON.stringify(text)}`);
}

async function closeBar() {
  await s.run(`if (!document.getElementById('find-bar').hidden) (await import('./readers/find.js')).closeFind()`);
}

describe('find', () => {
  beforeEach(closeBar);

  test('counts and paints matches: case, several, inside a quotation, nothing found', async () => {
    const doc = `<p>Grace upon grace; GRACE <b>gr</b>ace.</p>${QUOTE}<p>world without end</p>`;
    const cases = [
      // [query, match case, count, matches highlighted, matches marked by boxes]
      ['grace', false, '1 of 4', ['Grace', 'grace', 'GRACE', 'grace'], 0],
      ['grace', true, '1 of 2', ['grace', 'grace'], 0],
      ['world', false, '1 of 2', ['world'], 1],
      ['John 3:16', false, '1 of 1', ['John 3:16'], 0],
      ['mercy', false, 'No matches', [], 0],
      // A match never runs from one block into the next.
      ['endFor', false, 'No matches', [], 0],
    ];
    for (const [query, matchCase, count, found, marked] of cases) {
      await load(doc);
      await h.xdotool('key', 'ctrl+f');
      await waitUntil(s, "return document.activeElement.id === 'find-input'");
      if (matchCase) await s.click('#find-case');
      await typeQuery(query);
      const b = await bar();
      assert.deepEqual([b.count, b.matches, b.marked], [count, found, marked], `${query} (case ${matchCase})`);
      assert.deepEqual(b.current, found.slice(0, 1));
      if (matchCase) await s.click('#find-case');
      await closeBar();
    }
    // The highlight is display only: the document's markup is untouched.
    assert.equal(await html(), doc);
  });

  test('Enter and Shift+Enter walk the matches around; Escape selects the current one in the document', async () => {
    await load('<p>one two one</p><p>three one</p>');
    await h.xdotool('key', 'ctrl+f');
    await waitUntil(s, "return document.activeElement.id === 'find-input'");
    await typeQuery('one');
    const steps = [['Return', '2 of 3'], ['Return', '3 of 3'], ['Return', '1 of 3'], ['shift+Return', '3 of 3']];
    for (const [i, [key, count]] of steps.entries()) {
      await h.xdotool('key', key);
      await h.keysLanded(s);
      await settlesTo(async () => (await bar()).count, count, `${key} (step ${i + 1})`);
    }
    await h.xdotool('key', 'Escape');
    await waitUntil(s, "return document.getElementById('find-bar').hidden");
    const after = await s.run(`const sel = getSelection();
      return { focus: document.activeElement.id, text: sel.toString(), in: sel.anchorNode.parentNode.textContent,
        painted: (CSS.highlights.get('find-match')?.size ?? 0) + (CSS.highlights.get('find-current')?.size ?? 0) +
          document.querySelectorAll('.find-mark').length }`);
    assert.deepEqual(after, { focus: 'editor', text: 'one', in: 'three one', painted: 0 });
    // Typing goes on in the document, over the selected match.
    await h.xdotool('type', '--delay', '20', 'four');
    await waitUntil(s, "return document.getElementById('editor').textContent.endsWith('four')");
    assert.equal(await html(), '<p>one two one</p><p>three four</p>');
  });

  test('matches follow edits made while the bar is open', async () => {
    await load('<p>alpha beta</p>');
    await h.xdotool('key', 'ctrl+f');
    await typeQuery('alpha');
    assert.equal((await bar()).count, '1 of 1');
    await s.run(`const p = document.querySelector('#editor p'); p.after(Object.assign(document.createElement('p'), { textContent: 'alpha again' }))`);
    await waitUntil(s, "return document.getElementById('find-count').textContent === '1 of 2'");
  });

  test('in a long document only the matches around the view are painted, and the painting follows the scrolling', async () => {
    const lines = Array.from({ length: 600 }, (_, i) => `<p>line ${i + 1} holds the target word</p>`).join('');
    await load(lines);
    await h.xdotool('key', 'ctrl+f');
    await typeQuery('target');
    assert.equal((await bar()).count, '1 of 600');
    // Which lines the painted matches stand in, after two frames.
    const paintedLines = () => s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const line = (r) => Number(r.startContainer.data.match(/line (\\d+)/)[1]);
      return [...CSS.highlights.get('find-match'), ...CSS.highlights.get('find-current')].map(line).sort((a, b) => a - b);`);
    const top = await paintedLines();
    assert.ok(top.length > 10 && top.length < 600, `painted ${top.length}`);
    assert.equal(top[0], 1);
    await s.run("document.querySelector('main').scrollTop = 1e9");
    const bottom = await paintedLines();
    assert.equal(bottom[bottom.length - 1], 600);
    assert.ok(bottom.length < 600, `painted ${bottom.length}`);
  });
});

describe('find reads the text as a reader does', () => {
  beforeEach(closeBar);

  // Opens the bar on a document and types the query; "Aa" and "W" set as given.
  async function findIn(doc, query, { matchCase = false, words = false } = {}) {
    await load(doc);
    await h.xdotool('key', 'ctrl+f');
    await waitUntil(s, "return document.activeElement.id === 'find-input'");
    if (matchCase) await s.click('#find-case');
    if (words) await s.click('#find-words');
    await typeQuery(query);
    const b = await bar();
    if (matchCase) await s.click('#find-case');
    if (words) await s.click('#find-words');
    return b;
  }

  test('no-break spaces, runs of white space, diacritics with "Aa" off, whole words', async () => {
    const cases = [
      // [document, query, options, count, matches]
      ['<p>He <i>seeks</i>&nbsp;them out</p>', 'seeks them', {}, '1 of 1', ['seeks\u00a0them']],
      ['<p>in&nbsp; &nbsp;green pastures</p>', 'in green', {}, '1 of 1', ['in\u00a0 \u00a0green']],
      ['<p>ἀγάπη and ἈΓΆΠΗ</p>', 'αγαπη', {}, '1 of 2', ['ἀγάπη', 'ἈΓΆΠΗ']],
      ['<p>ἀγάπη</p>', 'αγαπη', { matchCase: true }, 'No matches', []],
      ['<p>שָׁלוֹם עֲלֵיכֶם</p>', 'שלום', {}, '1 of 1', ['שָׁלוֹם']],
      ['<p>love Loved beloved, love.</p>', 'love', { words: true }, '1 of 2', ['love', 'love']],
      ['<p>love Loved beloved, love.</p>', 'love', {}, '1 of 4', ['love', 'Love', 'love', 'love']],
    ];
    for (const [doc, query, options, count, found] of cases) {
      const b = await findIn(doc, query, options);
      assert.deepEqual([b.count, b.matches], [count, found], `${query} in ${doc} ${JSON.stringify(options)}`);
      await closeBar();
    }
  });

  test('"W" is a toggle named "Whole words"; the box takes the error colour only when nothing matches', async () => {
    await load('<p>grace upon grace</p>');
    await h.xdotool('key', 'ctrl+f');
    await waitUntil(s, "return document.activeElement.id === 'find-input'");
    const look = () => s.run(`const b = document.getElementById('find-words');
      const accent = getComputedStyle(document.getElementById('find-count')).getPropertyValue('--accent').trim();
      const probe = document.createElement('div'); probe.style.color = accent; document.body.append(probe);
      const error = getComputedStyle(probe).color; probe.remove();
      const input = document.getElementById('find-input');
      return { name: b.getAttribute('aria-label'), tip: b.title, label: b.textContent, pressed: b.getAttribute('aria-pressed'),
        focus: document.activeElement.id, inputRed: getComputedStyle(input).borderTopColor === error,
        countRed: getComputedStyle(document.getElementById('find-count')).color === error };`);
    await typeQuery('grace');
    assert.deepEqual(await look(), { name: 'Whole words', tip: 'Whole words', label: 'W', pressed: 'false',
      focus: 'find-input', inputRed: false, countRed: false });
    await h.xdotool('type', 'x');
    await waitUntil(s, "return document.getElementById('find-count').textContent === 'No matches'");
    assert.deepEqual(await look(), { name: 'Whole words', tip: 'Whole words', label: 'W', pressed: 'false',
      focus: 'find-input', inputRed: true, countRed: true });
    await h.xdotool('key', 'BackSpace');
    await s.click('#find-words');
    await waitUntil(s, "return document.getElementById('find-count').textContent === '1 of 2'");
    const after = await look();
    assert.deepEqual([after.pressed, after.inputRed, after.countRed], ['true', false, false]);
    await s.click('#find-words');
  });
});

describe('replace', () => {
  beforeEach(closeBar);

  test('Replace changes the current match and moves on; Replace all is one undo step; quotations stay', async () => {
    const doc = `<p>the world and the <i>wor</i>ld</p>${QUOTE}<p>world's end</p>`;
    await load(doc);
    await h.xdotool('key', 'ctrl+h');
    await waitUntil(s, "return document.activeElement.id === 'find-input'");
    await typeQuery('world');
    assert.deepEqual((await bar()).count, '1 of 4');
    await h.xdotool('key', 'Tab');
    await waitUntil(s, "return document.activeElement.id === 'replace-input'");
    await h.xdotool('type', '--delay', '15', 'earth');
    // Enter in the replace box replaces the current match and goes to the next.
    await h.xdotool('key', 'Return');
    await waitUntil(s, "return document.getElementById('find-count').textContent === '1 of 3'");
    assert.equal(await html(), `<p>the earth and the <i>wor</i>ld</p>${QUOTE}<p>world's end</p>`);
    assert.deepEqual((await bar()).current, ['world']);

    await s.click('#replace-all');
    const b = await bar();
    assert.equal(b.info, 'Replaced 2; 1 in a quotation left as it is.');
    assert.deepEqual([b.count, b.matches, b.marked], ['1 of 1', [], 1]);
    // A match split by formatting becomes plain text in the first piece, no empty element left.
    const all = `<p>the earth and the <i>earth</i></p>${QUOTE}<p>earth's end</p>`;
    assert.equal(await html(), all);

    // In the document, one Ctrl+Z takes back the whole Replace all, the next the single Replace.
    await h.xdotool('key', 'Escape');
    await waitUntil(s, "return document.activeElement.id === 'editor'");
    await h.xdotool('key', 'ctrl+z');
    await waitUntil(s, `return (await import('./main.js')).editor.getHTML() !== ${JSON.stringify(all)}`);
    assert.equal(await html(), `<p>the earth and the <i>wor</i>ld</p>${QUOTE}<p>world's end</p>`);
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.equal(await html(), doc);
    await h.xdotool('key', 'ctrl+shift+z', 'ctrl+shift+z');
    await h.keysLanded(s);
    assert.equal(await html(), all);
  });

  test('what Replace all tells', async () => {
    const cases = [
      [`<p>amen amen</p>`, 'amen', 'Replaced 2.'],
      [`${QUOTE}<p>x</p>`, 'loved', 'Nothing replaced: 1 in a quotation left as it is.'],
      [`${QUOTE}${QUOTE}<p>loved</p>`, 'loved', 'Replaced 1; 2 in quotations left as they are.'],
      ['<p>x</p>', 'zzz', 'No matches.'],
    ];
    for (const [doc, query, told] of cases) {
      await load(doc);
      await h.xdotool('key', 'ctrl+h');
      await waitUntil(s, "return document.activeElement.id === 'find-input'");
      await typeQuery(query);
      await s.click('#replace-all');
      assert.equal((await bar()).info, told, doc);
      await closeBar();
    }
  });
});

describe('replacing in the form of what is replaced', () => {
  beforeEach(closeBar);

  test('with "Aa" off a capitalised or all-capitals match gives its form; "W" leaves longer words alone', async () => {
    const doc = '<p>love Love LOVE Loved, beloved</p>';
    const cases = [
      // [Aa, W, document after Replace all of "love" by "grace"]
      [false, false, '<p>grace Grace GRACE Graced, begraced</p>'],
      [false, true, '<p>grace Grace GRACE Loved, beloved</p>'],
      [true, false, '<p>grace Love LOVE Loved, begraced</p>'],
    ];
    for (const [matchCase, words, expected] of cases) {
      await load(doc);
      await h.xdotool('key', 'ctrl+h');
      await waitUntil(s, "return document.activeElement.id === 'find-input'");
      if (matchCase) await s.click('#find-case');
      if (words) await s.click('#find-words');
      await typeQuery('love');
      await h.xdotool('key', 'Tab');
      await waitUntil(s, "return document.activeElement.id === 'replace-input'");
      await h.xdotool('type', '--delay', '15', 'grace');
      await waitUntil(s, "return document.getElementById('replace-input').value === 'grace'");
      await s.click('#replace-all');
      assert.equal(await html(), expected, `Aa ${matchCase}, W ${words}`);
      if (matchCase) await s.click('#find-case');
      if (words) await s.click('#find-words');
      await closeBar();
    }
    // One match replaced by Enter takes its form too.
    await load('<p>LOVE never faileth</p>');
    await h.xdotool('key', 'ctrl+h');
    await typeQuery('love');
    await h.xdotool('key', 'Tab');
    await h.xdotool('type', '--delay', '15', 'charity');
    await waitUntil(s, "return document.getElementById('replace-input').value === 'charity'");
    await h.xdotool('key', 'Return');
    await waitUntil(s, "return document.getElementById('editor').textContent.startsWith('CHARITY')");
    assert.equal(await html(), '<p>CHARITY never faileth</p>');
  });
});

describe('the no-break spaces editing leaves', () => {
  test('a space typed after leaving italics is saved as a space; one the writer means stays', async () => {
    await load('<p>x</p>');
    await s.run("const p = document.querySelector('#editor p'); getSelection().collapse(p.firstChild, 1)");
    await h.xdotool('key', 'BackSpace');
    await h.xdotool('type', '--delay', '20', 'He ');
    await h.xdotool('key', 'ctrl+i');
    await h.xdotool('type', '--delay', '20', 'seeks');
    await h.xdotool('key', 'ctrl+i');
    await h.xdotool('type', '--delay', '20', ' them');
    await waitUntil(s, "return document.getElementById('editor').textContent.endsWith('them')");
    const got = await s.run(`const { contentFor, editor } = await import('./main.js');
      const p = document.querySelector('#editor p');
      p.insertBefore(document.createTextNode('\\u00a0'), p.firstChild);
      return { shown: p.innerHTML, html: contentFor('/tmp/x.html').content, text: contentFor('/tmp/x.txt').content };`);
    // The engine writes the space after the italics as a no-break one: that is what is mended.
    assert.match(got.shown, /<i>seeks<\/i>&nbsp;them/);
    assert.equal(got.html, '<p>&nbsp;He <i>seeks</i> them</p>');
    assert.equal(got.text.replace(/\n+$/, ''), '\u00a0He seeks them');
  });
});

describe('a narrow window', () => {
  test('at the smallest width, with the panel shown, every toolbar and find bar control is there to click', async () => {
    await load('<p>Narrow window</p>');
    await s.run("document.getElementById('bible-panel').removeAttribute('hidden')");
    await h.xdotool('key', 'ctrl+h');
    await waitUntil(s, "return !document.getElementById('replace-row').hidden");
    const win = (await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n')[0];
    await h.xdotool('windowsize', win, '640', '600');
    try {
      await waitUntil(s, 'return innerWidth === 640');
      // A control is reachable when it lies in the window and is what a click at its middle meets.
      const hidden = await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const controls = [...document.querySelectorAll('#toolbar > .group > button, #toolbar .menu-host > button, #find-bar button, #find-bar input')];
        return controls.filter((el) => {
          const b = el.getBoundingClientRect();
          const x = b.left + b.width / 2;
          const y = b.top + b.height / 2;
          return b.left < 0 || b.right > innerWidth || !el.contains(document.elementFromPoint(x, y));
        }).map((el) => el.id || el.dataset.cmd);`);
      assert.deepEqual(hidden, []);
      assert.equal(await s.run('return document.documentElement.scrollWidth'), 640);
    } finally {
      await h.xdotool('windowsize', win, '1040', '720');
      await s.run("document.getElementById('find-close').click(); document.getElementById('bible-panel').setAttribute('hidden', '')");
    }
  });
});
