// Quotations stay one block whatever comes in or goes out at their edges: paste, drop, cut and the
// panel's insertion, and a seeded run of real keys inside and around them.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, framesDrawn } from '../lib/harness.mjs';
import { seeded, seedsFrom } from '../lib/random.mjs';

const { h, s } = appForFile({ bible: true });

const QUOTE_STYLE = 'border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;';
const CITE_STYLE = 'display:block;font-style:normal;opacity:.7;font-size:.85em;';
const quote = (body, label) => `<blockquote style="${QUOTE_STYLE}">${body} <cite style="${CITE_STYLE}">— ${label} (KJV)</cite></blockquote>`;
const WEPT = quote('<sup>35</sup> Jesus wept.', 'John 11:35');
const DOC = `<p>one</p>${WEPT}<p>two</p>`;

// The document without styles, bare spans and no-break spaces, so that expectations stay
// readable (a paste brings the engine's own spans and spaces along).
const html = () => s.run(`return (await import('./main.js')).editor.getHTML().replace(/ style="[^"]*"/g, '')
  .replace(/<\\/?span>/g, '').replace(/&nbsp;/g, ' ')`);
const Q = '<blockquote><sup>35</sup> Jesus wept. <cite>— John 11:35 (KJV)</cite></blockquote>';

// Where the caret or selection goes, as a script over el, q (the quotation), sup, cite and text
// (the text after the verse number).
const PLACES = {
  start: 'getSelection().collapse(q, 0)',
  end: 'getSelection().collapse(cite.firstChild, cite.firstChild.length)',
  verse: 'getSelection().collapse(text, 6)',
  afterNumber: 'getSelection().collapse(text, 0)',
  citation: 'getSelection().collapse(cite.firstChild, 6)',
  intoQuote: 'getSelection().setBaseAndExtent(el.firstChild.firstChild, 1, text, 4)',
  outOfQuote: 'getSelection().setBaseAndExtent(text, 4, el.lastChild.firstChild, 1)',
  verseToCitation: 'getSelection().setBaseAndExtent(text, 7, cite.firstChild, 6)',
};

const place = (where, doc = DOC) => s.run(`const { editor, state, refreshStatus } = await import('./main.js');
  editor.setHTML(args[0]); state.dirty = false; refreshStatus();
  const el = editor.el; el.focus();
  const q = el.querySelector('blockquote'); const sup = el.querySelector('sup'); const cite = el.querySelector('cite');
  const text = sup ? sup.nextSibling : null;
  ${PLACES[where]};`, doc);

// Puts content on the real clipboard with a real Ctrl+C: HTML from a rendered element, text from a
// text area (so that tabs and line breaks are kept).
async function toClipboard(kind, value) {
  await s.run(`const box = document.getElementById('bible-results');
    if (args[0] === 'html') {
      const src = document.createElement('div');
      src.contentEditable = 'true';
      src.innerHTML = args[1];
      box.replaceChildren(src);
      src.focus();
      const r = document.createRange(); r.selectNodeContents(src);
      getSelection().removeAllRanges(); getSelection().addRange(r);
    } else {
      const area = document.createElement('textarea');
      area.value = args[1];
      box.replaceChildren(area);
      area.focus(); area.select();
    }`, kind, value);
  await h.focusWindow('Tessaline');
  await h.xdotool('key', 'ctrl+c');
  await h.keysLanded(s);
}

// Drops content with a real drop event at the caret's place.
const drop = (kind, value) => s.run(`const el = document.getElementById('editor');
  const r = getSelection().getRangeAt(0).cloneRange(); r.collapse(true);
  let at = r.getBoundingClientRect();
  if (at.height === 0) { const probe = document.createElement('span'); probe.textContent = '\\u200b'; r.insertNode(probe); at = probe.getBoundingClientRect(); probe.remove(); }
  const data = new DataTransfer();
  data.setData(args[0] === 'html' ? 'text/html' : 'text/plain', args[1]);
  el.dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: at.left + 1, clientY: at.top + at.height / 2,
    bubbles: true, cancelable: true }));`, kind, value);

describe('foreign content at a quotation', () => {
  test('paste, drop and the panel land outside the citation, never splitting the quotation', async () => {
    const B = '<b>bold</b> words';
    // [how, caret or selection, the document after it]
    const cases = [
      ['paste html', 'start', `<p>one</p><p><b>bold</b> words</p>${Q}<p>two</p>`],
      ['paste html', 'end', `<p>one</p>${Q}<p><b>bold</b> words</p><p>two</p>`],
      ['paste html', 'verse', '<p>one</p><blockquote><sup>35</sup> Jesus<b>bold</b> words wept. <cite>— John 11:35 (KJV)</cite></blockquote><p>two</p>'],
      ['paste html', 'afterNumber', '<p>one</p><blockquote><sup>35</sup><b>bold</b> words Jesus wept. <cite>— John 11:35 (KJV)</cite></blockquote><p>two</p>'],
      ['paste html', 'citation', `<p>one</p>${Q}<p><b>bold</b> words</p><p>two</p>`],
      ['paste html', 'intoQuote', '<p>o<b>bold</b> words</p><p>two</p>'],
      ['paste text', 'verse', '<p>one</p><blockquote><sup>35</sup> Jesusa\tb  c wept. <cite>— John 11:35 (KJV)</cite></blockquote><p>two</p>'],
      ['paste lines', 'verse', `<p>one</p>${Q}<p>first</p><p>second</p><p>two</p>`],
      ['paste lines', 'outOfQuote', '<p>one</p><p>first</p><p>secondwo</p>'],
      ['paste text', 'verseToCitation', '<p>one</p><blockquote><sup>35</sup> Jesus a\tb  c<cite>— John 11:35 (KJV)</cite></blockquote><p>two</p>'],
      ['drop html', 'end', `<p>one</p>${Q}<p><b>bold</b> words</p><p>two</p>`],
      ['drop html', 'citation', `<p>one</p>${Q}<p><b>bold</b> words</p><p>two</p>`],
      ['panel', 'intoQuote', '<p>o</p><blockquote>In the beginning <cite>— Gen 1:1 (KJV)</cite></blockquote><p>two</p>'],
      ['panel', 'verse', `<p>one</p>${Q}<blockquote>In the beginning <cite>— Gen 1:1 (KJV)</cite></blockquote><p><br></p><p>two</p>`],
      // A quotation placed after a given block (a paragraph, or the citation of a quotation).
      // With a block after it, a quotation put in after a block leaves no empty paragraph between.
      ['after p', 'citation', `<p>one</p><blockquote>In the beginning <cite>— Gen 1:1 (KJV)</cite></blockquote>${Q}<p>two</p>`],
      ['after cite', 'start', `<p>one</p>${Q}<blockquote>In the beginning <cite>— Gen 1:1 (KJV)</cite></blockquote><p>two</p>`],
    ];
    const content = { html: ['html', B], text: ['text', 'a\tb  c'], lines: ['text', 'first\nsecond'] };
    let onClipboard = null;
    for (const [how, where, expected] of cases) {
      const [verb, what] = how.split(' ');
      if (verb === 'paste' && onClipboard !== what) {
        await toClipboard(...content[what]);
        onClipboard = what;
      }
      await place(where);
      const before = await html();
      const selected = await s.run('return getSelection().toString()');
      if (verb === 'paste') await h.xdotool('key', 'ctrl+v');
      else if (verb === 'drop') await drop(...content[what]);
      else if (verb === 'panel') await s.run("(await import('./main.js')).insertVerseHTML('Gen 1:1', 'In the beginning')");
      else {
        await s.run(`const { editor } = await import('./main.js');
          editor.insertQuotation(args[0], { after: document.querySelector(args[1] === 'p' ? '#editor p' : '#editor cite') });`,
        quote('In the beginning', 'Gen 1:1'), what);
      }
      await h.keysLanded(s);
      assert.equal(await html(), expected, `${how} at ${where}`);
      assert.equal(await s.run("return document.getElementById('status-dirty').textContent"), '• Edited', `${how} at ${where}`);
      // One step, and undoing it gives the selection back.
      await h.xdotool('key', 'ctrl+z');
      await h.keysLanded(s);
      assert.equal(await html(), before, `${how} at ${where}, undone`);
      assert.equal(await s.run('return getSelection().toString()'), selected, `${how} at ${where}, selection back`);
    }
  });

  test('a cut across a quotation\'s edge removes the whole quotation and puts all of it on the clipboard', async () => {
    // [selection, the document after the cut, the text on the clipboard]
    const cases = [
      ['intoQuote', '<p>o</p><p>two</p>', /^ne\n+35 Jesus wept\.\n+— John 11:35 \(KJV\)\n*$/],
      ['outOfQuote', '<p>one</p><p>wo</p>', /^35 Jesus wept\.\n+— John 11:35 \(KJV\)\n+t$/],
      ['verseToCitation', `<p>one</p><blockquote><sup>35</sup> Jesus <cite>— John 11:35 (KJV)</cite></blockquote><p>two</p>`, /^wept\. ?$/],
    ];
    for (const [where, after, clip] of cases) {
      await place(where);
      // The page answers a new selection in a task of its own: the cut comes after it.
      await framesDrawn(s);
      await h.xdotool('key', 'ctrl+x');
      await h.keysLanded(s);
      assert.equal(await html(), after, where);
      await s.run(`const area = document.createElement('textarea'); document.getElementById('bible-results').replaceChildren(area); area.focus();`);
      await h.xdotool('key', 'ctrl+v');
      await h.keysLanded(s);
      assert.match(await s.run("return document.querySelector('#bible-results textarea').value"), clip, where);
    }
  });

  test('a paste is an undo step of its own; typing after it is the next one', async () => {
    await toClipboard('text', 'PASTED');
    await place('verse', '<p>one two</p>');
    await s.run("const t = document.querySelector('#editor p').firstChild; getSelection().collapse(t, 3);");
    await h.xdotool('type', '--delay', '30', 'ab');
    await h.xdotool('key', 'ctrl+v');
    await h.xdotool('type', '--delay', '30', 'cd');
    await h.keysLanded(s);
    assert.equal(await html(), '<p>onePASTEDabcd two</p>'.replace('PASTEDab', 'abPASTED'));
    for (const expected of ['<p>oneabPASTED two</p>', '<p>oneab two</p>', '<p>one two</p>']) {
      await h.xdotool('key', 'ctrl+z');
      await h.keysLanded(s);
      assert.equal(await html(), expected);
    }
  });
});

describe('real keys inside and around quotations', () => {
  // What must hold after every key: each quotation has one citation, its last child with nothing
  // shown after it; none is inside another; verse numbers hold only their number; and no
  // quotation appears from nowhere (a split makes one more).
  const broken = () => s.run(`const el = document.getElementById('editor'); const bad = [];
    for (const q of el.querySelectorAll('blockquote')) {
      const cites = q.querySelectorAll('cite');
      if (cites.length !== 1 || q.lastElementChild !== cites[0]) bad.push('citation not last: ' + q.outerHTML);
      for (let n = cites[0] ? cites[0].nextSibling : null; n; n = n.nextSibling) if (n.nodeType !== 3 || /\\S/.test(n.data)) bad.push('after citation: ' + q.outerHTML);
      if (q.querySelector('blockquote') || q.parentElement.closest('blockquote')) bad.push('nested: ' + q.outerHTML);
      for (const sup of q.querySelectorAll('sup')) if (!/^\\d*$/.test(sup.textContent)) bad.push('verse number: ' + sup.outerHTML);
    }
    return { bad, count: el.querySelectorAll('blockquote').length, length: el.textContent.replace(/\\s/g, '').length,
      collapsed: getSelection().isCollapsed && el.contains(getSelection().anchorNode) };`);

  const START = `<p>Opening words.</p>${quote('<sup>1</sup> In the beginning God created the heaven and the earth. <sup>2</sup> And the earth was without form.', 'Genesis 1:1-2')}` +
    `<p>Middle line.</p>${WEPT}<p><br></p>`;
  // Besides moving, typing, deleting and cutting: the toolbar's formatting and size steps,
  // headings and lists, and Tab (a tab, or a list item moved).
  const KEYS = ['Left', 'Right', 'Up', 'Down', 'Home', 'End', 'BackSpace', 'Delete', 'Return', 'space', 'shift+Return',
    'shift+Right', 'shift+Left', 'shift+Down', 'ctrl+x', 'ctrl+z', 'ctrl+b', 'ctrl+i', 'ctrl+u', 'bigger', 'smaller',
    'ctrl+alt+1', 'ctrl+alt+0', 'ctrl+shift+8', 'Tab', 'shift+Tab'];
  // Commands with no key of their own go through the toolbar's buttons.
  const BUTTONS = new Set(['bigger', 'smaller']);

  async function runSeed(seed, steps) {
    const rnd = seeded(seed);
    const log = [];
    await place('start', START);
    await s.run(`const el = document.getElementById('editor'); const sup = el.querySelector('sup');
      getSelection().collapse(sup.nextSibling, 3);`);
    let { count, length, collapsed } = await broken();
    for (let i = 0; i < steps; i++) {
      const roll = rnd(100);
      let step;
      if (roll < 8) {
        // The caret somewhere in the text, as a click would put it.
        const [a, b] = [rnd(1000), rnd(1000)];
        step = `caret ${a}/${b}`;
        await s.run(`const el = document.getElementById('editor'); const texts = [];
          const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
          if (texts.length) { const t = texts[args[0] % texts.length]; getSelection().collapse(t, args[1] % (t.length + 1)); }`, a, b);
      } else if (roll < 14) {
        const kind = rnd(2) ? 'text' : 'html';
        const value = kind === 'text' ? ['word', 'two\nlines', 'tab\there'][rnd(3)] : ['<i>it</i>', '<p>para</p><p>graph</p>'][rnd(2)];
        step = `ctrl+v ${kind} ${JSON.stringify(value)}`;
        await s.run(`const sel = getSelection(); window.__caret = [sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset];`);
        await toClipboard(kind, value);
        await s.run(`const el = document.getElementById('editor'); el.focus();
          const [a, ao, f, fo] = window.__caret;
          if (el.contains(a) && el.contains(f)) getSelection().setBaseAndExtent(a, ao, f, fo);`);
        await framesDrawn(s);
        await h.xdotool('key', 'ctrl+v');
      } else if (roll < 40) {
        step = `type ${['a', 'b', 'Z', 'x'][rnd(4)]}`;
        await h.xdotool('type', step.slice(5));
      } else {
        step = KEYS[rnd(KEYS.length)];
        if (BUTTONS.has(step)) await s.run(`document.querySelector('#toolbar button[data-cmd="${step}"]').click()`);
        else await h.xdotool('key', step);
      }
      log.push(step);
      await h.keysLanded(s);
      const now = await broken();
      const pasted = step.startsWith('ctrl+v');
      const where = `seed ${seed} (run again with QUOTE_SEED=${seed}), step ${i}:\n  ${log.join('\n  ')}\n${await html()}`;
      assert.deepEqual(now.bad, [], where);
      if (!pasted && step !== 'ctrl+z') assert.ok(now.count <= count, `a quotation was split: ${where}`);
      // A letter typed at a caret is never lost (nor taken back for breaking a quotation). White
      // space is not counted: the engine may drop a space that never showed (before a citation).
      if (step.startsWith('type') && collapsed) assert.equal(now.length, length + 1, `a typed letter went missing: ${where}`);
      ({ count, length, collapsed } = now);
    }
  }

  test('a seeded run of keys never splits, nests or empties a quotation of its citation', async (t) => {
    await h.focusWindow('Tessaline');
    const seeds = seedsFrom(t, 'QUOTE_SEED', [3, 17, 42, 2026]);
    for (const seed of seeds) await runSeed(seed, 60);
  });
});

describe('commands over a selection reaching into a quotation', () => {
  const GENESIS = quote('<sup>1</sup> In the beginning God created the heaven and the earth. <sup>2</sup> And the earth was without form.', 'Genesis 1:1-2');
  const START = `<p>Opening words here.</p>${GENESIS}<p>Middle line here.</p>${WEPT}<p>Closing words.</p>`;
  // The selection as a script over el, q1 and q2 (the two quotations), v1 (the text after the
  // first verse number of q1) and w (the text after q2's number).
  const SELECTIONS = {
    'writer into verse': "getSelection().setBaseAndExtent(el.children[0].firstChild, 8, v1, 10)",
    'verse into writer': "getSelection().setBaseAndExtent(q1.querySelectorAll('sup')[1].nextSibling, 5, el.children[2].firstChild, 6)",
    'verse into another quotation': 'getSelection().setBaseAndExtent(v1, 4, w, 4)',
    'over a whole quotation': "getSelection().setBaseAndExtent(el.children[0].firstChild, 3, el.children[2].firstChild, 3)",
    'within verses': "getSelection().setBaseAndExtent(v1, 3, q1.querySelectorAll('sup')[1].nextSibling, 6)",
    'verses into the citation': "getSelection().setBaseAndExtent(v1, 3, q1.querySelector('cite').firstChild, 4)",
  };
  // [command, how it is given]
  const COMMANDS = [['bold', 'ctrl+b'], ['italic', 'ctrl+i'], ['underline', 'ctrl+u'], ['bigger', 'button'],
    ['smaller', 'button'], ['heading-1', 'ctrl+alt+1'], ['bullet-list', 'ctrl+shift+8'], ['tab', 'Tab']];
  // What a quotation must stay: one citation, its last child; none nested; numbers only numbers.
  const state = () => s.run(`const el = document.getElementById('editor');
    const whole = (q) => { const c = q.querySelectorAll('cite'); return c.length === 1 && q.lastElementChild === c[0] &&
      !q.querySelector('blockquote') && !q.parentElement.closest('blockquote') &&
      [...q.querySelectorAll('sup')].every((x) => /^\\d*$/.test(x.textContent)); };
    const html = (await import('./main.js')).editor.getHTML();
    const quotes = [...el.querySelectorAll('blockquote')];
    return { html, whole: quotes.every(whole), count: quotes.length,
      quotes: [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('blockquote')].map((q) => q.outerHTML),
      writer: [...el.children].filter((c) => c.localName !== 'blockquote').map((c) => c.outerHTML) };`);

  test('format the writer\'s text and leave each quotation whole, in one undo step', async () => {
    await h.focusWindow('Tessaline');
    for (const [name, where] of Object.entries(SELECTIONS)) {
      for (const [command, how] of COMMANDS) {
        const label = `${command} (${how}) with the selection ${name}`;
        await s.run(`const { editor, state, refreshStatus } = await import('./main.js');
          editor.setHTML(args[0]); state.dirty = false; refreshStatus();
          const el = editor.el; el.focus();
          const [q1, q2] = el.querySelectorAll('blockquote');
          const v1 = q1.querySelector('sup').nextSibling; const w = q2.querySelector('sup').nextSibling;
          ${where};`, START);
        await framesDrawn(s);
        const before = await state();
        if (how === 'button') await s.run(`document.querySelector('#toolbar button[data-cmd="${command}"]').click()`);
        else await h.xdotool('key', how);
        await h.keysLanded(s);
        const after = await state();
        assert.ok(after.whole, `${label}: a quotation broken\n${after.html}`);
        const inside = name === 'within verses' || name === 'verses into the citation';
        if (command === 'tab') {
          // A typed tab replaces the selection as a key does: a quotation it reaches goes whole.
          assert.ok(after.count <= before.count, `${label}: a quotation made\n${after.html}`);
        } else if (!inside) {
          // The quotations are left exactly as they were; the writer's own text is formatted.
          assert.deepEqual(after.quotes, before.quotes, `${label}: a quotation changed\n${after.html}`);
          assert.notDeepEqual(after.writer, before.writer, `${label}: the writer's text was not formatted`);
        } else {
          // Inside one quotation's verses the writer formats as anywhere; the citation stays as it was.
          assert.equal(after.count, before.count, label);
          assert.match(after.html, /<cite[^>]*>— Genesis 1:1-2 \(KJV\)<\/cite><\/blockquote>/, `${label}: the citation changed\n${after.html}`);
        }
        // Headings and lists never reach inside a quotation: there they change nothing at all.
        if (inside && (command === 'heading-1' || command === 'bullet-list')) {
          assert.equal(after.html, before.html, label);
          continue;
        }
        assert.equal(await s.run("return document.getElementById('status-dirty').textContent"), '• Edited', label);
        await h.xdotool('key', 'ctrl+z');
        await h.keysLanded(s);
        assert.equal((await state()).html, before.html, `${label}: one undo step takes it all back`);
      }
    }
  });
});
