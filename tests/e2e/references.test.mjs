// Live underlining of references and the hover preview, in the real engine.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, waitUntil, settlesTo, movePointer, framesDrawn } from '../lib/harness.mjs';
import { countColour } from '../lib/png.mjs';

const { h, s } = appForFile({ bible: true });

// Loads markup and refreshes at once; returns the text each underlined range covers.
const underline = (html) => s.run(`
  const { editor } = await import('./main.js');
  const { refreshReferences } = await import('./references.js');
  editor.setHTML(args[0]);
  refreshReferences(document.getElementById('editor'));
  const hl = CSS.highlights.get('bible-ref');
  return hl ? [...hl].map((r) => r.toString()) : null;`, html);

describe('underlining', () => {
  test('typing underlines a reference 160 ms after the last keystroke, not before', async () => {
    // Every moment is measured in the page: a timer that fires late on a busy machine moves the
    // underlining later, never earlier. Keys 60 ms apart are a run of typing only while no gap
    // between two of them grows to 160 ms; a run with such a gap is typed again.
    const timeline = await s.run(`
      const { editor } = await import('./main.js');
      const has = () => CSS.highlights.has('bible-ref');
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      for (let attempt = 1; attempt <= 20; attempt++) {
        editor.setHTML('');
        editor.focus();
        await wait(300);
        const before = has();
        const seen = [];
        let last = 0;
        let longest = 0;
        for (const ch of 'See John 3:16') {
          if (last) {
            seen.push(has());
            longest = Math.max(longest, performance.now() - last);
          }
          document.execCommand('insertText', false, ch);
          last = performance.now();
          await wait(60);
        }
        if (longest >= 150) continue;
        const atOnce = has();
        let after = null;
        while (after === null && performance.now() - last < 10000) {
          await wait(5);
          if (has()) after = performance.now() - last;
        }
        return { attempt, before, duringTyping: seen.some(Boolean), atOnce, after,
          ranges: [...(CSS.highlights.get('bible-ref') || [])].map((r) => r.toString()) };
      }
      return 'every run of typing had a pause of 150 ms or more';`);
    const where = JSON.stringify(timeline);
    assert.equal(typeof timeline, 'object', where);
    assert.deepEqual([timeline.before, timeline.duringTyping, timeline.atOnce], [false, false, false], where);
    assert.ok(timeline.after !== null, `never underlined: ${where}`);
    // The timer counts from the input event, a moment before the measured end of the keystroke.
    assert.ok(timeline.after >= 150, `underlined too early: ${where}`);
    assert.deepEqual(timeline.ranges, ['John 3:16'], where);
  });

  test('keystrokes typed through the keyboard underline too', async () => {
    await s.run("const { editor } = await import('./main.js'); editor.setHTML(''); editor.focus();");
    await s.type('#editor', 'Read Gen 1:1-3 today');
    await settlesTo(() => s.run("const hl = CSS.highlights.get('bible-ref'); return hl ? [...hl].map((r) => r.toString()) : null"),
      ['Gen 1:1-3'], 'the typed reference underlined');
  });

  test('inline formatting joins text; blocks and line breaks separate it', async () => {
    const cases = [
      ['<p><b>John</b> 3:16</p>', ['John 3:16']],
      ['<p>John</p><p>3:16</p>', null],
      ['<ul><li>John</li><li>3:16</li></ul>', null],
      ['<p>John<br>3:16</p>', null],
      ['<p>John&nbsp;3:16</p>', ['John\u00a03:16']],
      ['<p>Psalm 23<br>4 verses</p>', null],
      ['<p>1<br>John 3:16</p>', null],
      ['<blockquote>Psalm<p>inner</p>23</blockquote>', null],
      ['<blockquote><p>inner</p>John 3:16</blockquote>', ['John 3:16']],
      ['<p>Jude 5, Psalm 151, is 5, am 5</p>', ['is 5', 'am 5']],
      ['<p>no references at all</p>', null],
      ['', null],
    ];
    for (const [html, expected] of cases) assert.deepEqual(await underline(html), expected, html);
  });

  test('a reference across bold text is one range spanning both nodes', async () => {
    const r = await s.run(`
      const { editor } = await import('./main.js');
      const { refreshReferences, lastMatches, lastNodes } = await import('./references.js');
      editor.setHTML('<p><b>Rom</b> 8:28.</p>');
      refreshReferences(document.getElementById('editor'));
      const [range] = CSS.highlights.get('bible-ref');
      return { count: CSS.highlights.get('bible-ref').size, start: range.startContainer.parentNode.localName,
        end: range.endContainer.parentNode.localName, text: range.toString() };`);
    assert.deepEqual(r, { count: 1, start: 'b', end: 'p', text: 'Rom 8:28' });
  });

  test('leaves the document, its undo history, caret and selection untouched', async () => {
    const r = await s.run(`
      const { editor } = await import('./main.js');
      const { refreshReferences } = await import('./references.js');
      const el = document.getElementById('editor');
      editor.setHTML('<p>Psalm 23 and <i>John</i> 3:16</p><p>Gen 1:1</p>');
      editor.focus();
      const text = el.querySelector('p').firstChild;
      getSelection().setBaseAndExtent(text, 2, text, 7);
      const before = el.innerHTML;
      const undo = document.queryCommandEnabled('undo');
      refreshReferences(el);
      refreshReferences(el);
      const sel = getSelection();
      return { same: el.innerHTML === before, html: editor.getHTML(), undo: document.queryCommandEnabled('undo') === undo,
        sel: [sel.anchorNode === text, sel.anchorOffset, sel.focusOffset], ranges: CSS.highlights.get('bible-ref').size };`);
    assert.deepEqual(r, { same: true, html: '<p>Psalm 23 and <i>John</i> 3:16</p><p>Gen 1:1</p>', undo: true,
      sel: [true, 2, 7], ranges: 3 });
  });

  test('the underline is drawn in the accent colour', async () => {
    await underline('<p style="font-size:40px">John 3:16</p>');
    await s.run("getSelection().removeAllRanges(); document.activeElement.blur();");
    await framesDrawn(s);
    const rect = await s.run(`const r = document.createRange();
      r.selectNodeContents(document.querySelector('#editor p')); const b = r.getBoundingClientRect();
      return { x: b.left, y: b.top, w: b.width, h: b.height };`);
    const png = await s.screenshot();
    const { accentPixels } = await import('../lib/png.mjs').then((m) => ({ accentPixels: m.countColour(png, rect, [178, 58, 31]) }));
    assert.ok(accentPixels > 50, `accent pixels: ${accentPixels}`);
  });
});

describe('hover preview', () => {
  // Loads markup, refreshes, and returns the viewport position of a character of the n-th match.
  const prepare = (html, match = 0, char = 1) => s.run(`
    const { editor } = await import('./main.js');
    const { refreshReferences } = await import('./references.js');
    editor.setHTML(args[0]);
    refreshReferences(document.getElementById('editor'));
    const range = [...CSS.highlights.get('bible-ref')][args[1]];
    const r = document.createRange();
    r.setStart(range.startContainer, range.startOffset + args[2]);
    r.setEnd(range.startContainer, range.startOffset + args[2] + 1);
    const b = r.getBoundingClientRect();
    return { x: b.left + b.width / 4, y: b.top + b.height / 2 };`, html, match, char);

  const tip = () => s.run(`const t = document.getElementById('ref-tip'); const b = t.getBoundingClientRect();
    return { on: t.classList.contains('on'), heading: t.querySelector('.r') && t.querySelector('.r').textContent,
      kjv: !!t.querySelector('.r .kjv'), sups: [...t.querySelectorAll('.v sup')].map((e) => e.textContent),
      text: t.querySelector('.v') && t.querySelector('.v').textContent,
      left: b.left, top: b.top, right: b.right, width: b.width, height: b.height, innerWidth };`);

  const hover = async (pos) => {
    await movePointer(s, pos.x, pos.y);
    return tip();
  };

  test('shows the heading, the KJV mark and at most four verses; hides on leaving', async () => {
    const filler = '<p>line</p>'.repeat(6);
    let t = await hover(await prepare(`${filler}<p>Read John 3:16 now</p>`));
    assert.equal(t.on, true);
    assert.equal(t.heading, 'John 3:16 KJV');
    assert.equal(t.kjv, true);
    assert.deepEqual(t.sups, ['16']);
    assert.match(t.text, /^16 For God so loved the world/);

    t = await hover(await prepare(`${filler}<p>Psalm 23 is short</p>`));
    assert.equal(t.heading, 'Psalms 23 KJV');
    assert.deepEqual(t.sups, ['1', '2', '3', '4']);

    t = await hover(await prepare(`${filler}<p>Gen 1:1-3</p>`));
    assert.deepEqual(t.sups, ['1', '2', '3']);

    await movePointer(s, 500, 20);
    assert.equal((await tip()).on, false);
  });

  test('gives way to the context menu opened over the reference, and comes back when the pointer moves', async () => {
    const pos = await prepare(`${'<p>line</p>'.repeat(6)}<p>Read John 3:16 now</p>`);
    // The real pointer and the real menu: the window sits at the screen's origin.
    await h.focusWindow('Tessaline');
    const at = (dx) => h.xdotool('mousemove', String(Math.round(pos.x + dx)), String(Math.round(pos.y)));
    const tipOn = "return document.getElementById('ref-tip').classList.contains('on')";
    await at(0);
    await waitUntil(s, tipOn, { what: 'the preview under the pointer' });
    await h.xdotool('click', '3');
    await waitUntil(s, `return !(${tipOn.slice(7)})`, { what: 'the preview to give way to the context menu' });
    await h.xdotool('key', 'Escape');
    await at(3);
    await waitUntil(s, tipOn, { what: 'the preview back once the pointer moved' });
  });

  test('sits above and right of the pointer, and moves inside the window near its edges', async () => {
    const filler = '<p>line</p>'.repeat(8);
    let pos = await prepare(`${filler}<p>Gen 1:1 here</p>`);
    let t = await hover(pos);
    assert.equal(t.on, true);
    const where = JSON.stringify({ pos, t });
    assert.equal(Math.round(t.left), Math.round(pos.x) + 12, where);
    assert.equal(Math.round(t.top + t.height), Math.round(pos.y) - 10, where);

    // Near the top right: pulled 14px inside the right edge, dropped 18px below the pointer.
    await s.run("document.getElementById('bible-panel').setAttribute('hidden', '')");
    pos = await prepare('<p style="text-align:right">words before the reference Psalm 119</p>');
    t = await hover(pos);
    assert.equal(t.on, true);
    assert.ok(pos.y - t.height - 10 < 14, 'no room above');
    assert.equal(Math.round(t.right), t.innerWidth - 14);
    assert.equal(Math.round(t.top), Math.round(pos.y) + 18);
    await s.run("document.getElementById('bible-panel').removeAttribute('hidden')");
  });

  test('no preview without references, or right after a reference ends', async () => {
    const pos = await prepare('<p>John 3:16 and more</p>', 0, 8);
    // The right half of the last character puts the caret after the match.
    const after = await s.run(`const t = document.querySelector('#editor p').firstChild;
      const r = document.createRange(); r.setStart(t, 8); r.setEnd(t, 9); const b = r.getBoundingClientRect();
      return { x: b.right - 1, y: b.top + b.height / 2 };`);
    const t = await hover(after);
    assert.equal(t.on, false, JSON.stringify({ after, pos, t }));
    assert.equal((await hover(pos)).on, true);
    await s.run(`const { editor } = await import('./main.js'); const { refreshReferences } = await import('./references.js');
      editor.setHTML('<p>nothing to see</p>'); refreshReferences(document.getElementById('editor'));`);
    await hover({ x: pos.x + 3, y: pos.y });
    assert.equal((await hover(pos)).on, false);
  });

  test('hides as soon as the user types or the caret moves', async () => {
    const filler = '<p>line</p>'.repeat(6);
    for (const move of ['type', 'caret']) {
      const pos = await prepare(`${filler}<p>Read John 3:16 now</p>`);
      await s.run("const { editor } = await import('./main.js'); editor.focus(); getSelection().collapse(document.querySelector('#editor p').firstChild, 2);");
      await s.pointerTo(500, 20);
      assert.equal((await hover(pos)).on, true, move);
      if (move === 'type') await s.run("document.execCommand('insertText', false, 'x')");
      else await s.run("getSelection().collapse(document.querySelector('#editor p').firstChild, 1)");
      await waitUntil(s, "return !document.getElementById('ref-tip').classList.contains('on')", { what: `the preview hidden (${move})` });
    }
  });
});

describe('references in nested lists', () => {
  // Each reference's text as drawn: the accent colour the underlining gives it, counted on screen.
  const drawn = async (refs) => {
    await waitUntil(s, `return CSS.highlights.get('bible-ref')?.size === ${refs.length}`);
    await s.run("getSelection().removeAllRanges(); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const rects = await s.run(`return args[0].map((ref) => {
      const w = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
      let t = w.nextNode(); while (!t.data.includes(ref)) t = w.nextNode();
      const r = document.createRange(); r.setStart(t, t.data.indexOf(ref)); r.setEnd(t, t.data.indexOf(ref) + ref.length);
      const b = r.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height + 4 }; });`, refs);
    const png = await s.screenshot();
    return Object.fromEntries(refs.map((ref, i) => [ref, countColour(png, rects[i], [178, 58, 31], 60) > 20]));
  };

  const SHAPES = [
    { name: 'an item over a sub-list', html: '<ul><li>Psalm 23:1<ul><li>John 10:11</li></ul></li></ul>' },
    { name: 'three numbered levels, text after the sub-list',
      html: '<ol><li>See Genesis 1:1 first<ol><li>then Romans 8:28<ol><li>Jude 1:3</li></ol></li></ol>and more</li></ol>' },
    { name: 'a later item over a sub-list', html: '<ul><li>plain</li><li>Read Acts 2:38<ol><li>Mark 1:1</li></ol></li></ul>' },
  ];
  for (const shape of SHAPES) {
    test(`loaded: ${shape.name}: every reference is drawn underlined`, async () => {
      await s.run("const { editor } = await import('./main.js'); editor.setHTML(args[0]); await editor.settled();", shape.html);
      const refs = [...shape.html.matchAll(/[A-Z][a-z]+ \d+:\d+/g)].map((m) => m[0]);
      assert.deepEqual(await drawn(refs), Object.fromEntries(refs.map((r) => [r, true])));
    });
  }

  test('typed: an item, Enter and Tab, a sub-item: both references are drawn underlined', async () => {
    await s.run("const { editor } = await import('./main.js'); editor.setHTML(''); editor.focus();");
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('editor').focus()");
    await h.xdotool('key', 'ctrl+shift+8');
    await h.xdotool('type', '--delay', '20', 'Psalm 23:1');
    await h.xdotool('key', 'Return', 'Tab');
    await h.xdotool('type', '--delay', '20', 'John 10:11');
    await h.keysLanded(s);
    assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"),
      '<ul><li>Psalm 23:1<ul><li>John 10:11</li></ul></li></ul>');
    assert.deepEqual(await drawn(['Psalm 23:1', 'John 10:11']), { 'Psalm 23:1': true, 'John 10:11': true });
  });
});
