// Underlining kept up to date a block at a time, the panel's list of cited passages, and the
// preview after such updates: each checked against a full rescan of the same document.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, waitUntil, settlesTo, movePointer, pageTimersPassed } from '../lib/harness.mjs';
import { seeded, seedFrom } from '../lib/random.mjs';

const { h, s } = appForFile({ bible: true });

const FIXTURE = '<p>Read John 3:16 and <b>Rom</b> 8:28 today.</p><p>Psalm 23 and Gen 1:1-3</p>' +
  '<blockquote>Jesus wept. <cite>— John 11:35 (KJV)</cite></blockquote><ul><li>Ex. 20</li><li>Jude 5</li></ul>' +
  'Job 3 <i>plain</i> Acts 2<p>is 5 and John 3:16 again</p>Mark 2';

// What the incremental state holds next to what a full rescan of the document finds now: the
// matches (offsets and references), the highlight's ranges (text and boundary points, the document
// being all in view) and the cited counts.
const compare = () => s.run(`
  const R = await import('./references.js');
  const { scan, refDisplay, referenceLabel, versesForRef } = await import('./bible.js');
  const el = document.getElementById('editor');
  R.updateReferences(el);
  const inc = R.referencesNow().matches.map((m) => [m.start, m.end, refDisplay(m.ref)]);
  const { text, nodes } = R.collect(el);
  const full = scan(text);
  const want = full.map((m) => [m.start, m.end, refDisplay(m.ref)]);
  const key = (r) => [r.toString(), nodes.findIndex((n) => n.node === r.startContainer), r.startOffset,
    nodes.findIndex((n) => n.node === r.endContainer), r.endOffset].join('|');
  const hl = CSS.highlights.get('bible-ref');
  const ranges = hl ? [...hl].map(key).sort() : [];
  const wantRanges = full.map((m) => key(R.makeRange(nodes, m.start, m.end))).sort();
  const counts = {};
  for (const m of full) {
    const label = referenceLabel({ book: m.ref.book, chapter: m.ref.chapter, verses: versesForRef(m.ref) });
    counts[label] = (counts[label] || 0) + 1;
  }
  const cited = Object.fromEntries(R.citedReferences().map((c) => [c.label, c.count]));
  return { inc, want, ranges, wantRanges, cited, counts, html: el.innerHTML };`);

// Puts the caret (or a selection of `len`) at a random text position of the document.
const place = (pick, len = 0) => s.run(`
  const el = document.getElementById('editor');
  el.focus();
  const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const texts = []; for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
  if (texts.length === 0) { getSelection().collapse(el, 0); return; }
  const t = texts[args[0] % texts.length];
  const at = args[1] % (t.length + 1);
  const end = texts[(args[0] + (args[2] ? 1 : 0)) % texts.length];
  if (args[2]) getSelection().setBaseAndExtent(t, at, end, Math.min(end.length, args[2]));
  else getSelection().collapse(t, at);`, pick(1000), pick(1000), len);

describe('underlining a block at a time', () => {
  test('a seeded run of edits underlines exactly what a full rescan finds, after every step', async (t) => {
    const seed = seedFrom(t, 'TEST_SEED', () => Date.now() % 1e9);
    const pick = seeded(seed);
    // Small type keeps the whole document in view however it grows, so that every reference of it
    // is underlined (the highlight holds only those in view).
    await s.run(`const { editor } = await import('./main.js'); const R = await import('./references.js');
      document.getElementById('editor').style.fontSize = '4px';
      editor.setHTML(args[0]); R.refreshReferences(document.getElementById('editor')); editor.focus();
      // Whether a copy of the underlining showed at each typed change, seen as it happens.
      window.__typedOnCopy = 0;
      document.getElementById('editor').addEventListener('input', () => { if (R.underlining().copied) window.__typedOnCopy += 1; });`, FIXTURE);
    await h.focusWindow('Tessaline');
    const pieces = ['John 3:16', ' Gen 1:1 ', 'x', '1 ', ':2', ' and ', 'Ps 23', '9', 'Rev 22:21'];
    const steps = [
      ['type', async () => { await place(pick); await h.xdotool('type', '--delay', '15', pieces[pick(pieces.length)]); }],
      ['delete', async () => { await place(pick); await h.xdotool('key', '--delay', '15', ...Array(1 + pick(4)).fill(pick(2) ? 'BackSpace' : 'Delete')); }],
      ['paste', async () => {
        await place(pick, 1 + pick(12));
        await h.xdotool('key', 'ctrl+c');
        await place(pick);
        await h.xdotool('key', 'ctrl+v');
      }],
      ['split', async () => { await place(pick); await h.xdotool('key', 'Return'); }],
      ['join', async () => {
        await s.run(`const ps = document.querySelectorAll('#editor p, #editor li');
          const p = ps[args[0] % ps.length]; if (p) { document.getElementById('editor').focus(); getSelection().collapse(p, 0); }`, pick(100));
        await h.xdotool('key', 'BackSpace');
      }],
      ['bold', async () => { await place(pick, 1 + pick(10)); await h.xdotool('key', 'ctrl+b'); }],
      ['undo', async () => { await h.xdotool('key', 'ctrl+z'); }],
      ['redo', async () => { await h.xdotool('key', 'ctrl+shift+z'); }],
      ['wait', async () => { await pageTimersPassed(s, 200); }],
    ];
    // The first step types right after a reference of the fixture, all of it underlined and nothing
    // pending: every run types with a copy showing at least once, whatever the seed.
    const first = ['type after a reference', async () => {
      await s.run(`const el = document.getElementById('editor'); el.focus();
        const t = el.querySelector('b').nextSibling; getSelection().collapse(t, t.data.indexOf(' today'));`);
      await h.xdotool('type', '--delay', '15', ' x');
    }];
    const log = [];
    try {
      for (let i = 0; i < 46; i++) {
        const [name, run] = i === 0 ? first : steps[pick(steps.length)];
        log.push(name);
        await run();
        await h.keysLanded(s);
        // Until the pause, what shows may be a copy made for typing, one range for each live one:
        // the live ranges themselves where the edit moves them, elsewhere static copies that stand
        // where the live range stands or on exactly a reference (where an edit rewrote a whole
        // text node, the engine shrinks live ranges in it to its start, and the copy stays on the
        // reference).
        const shows = await s.run(`const R = await import('./references.js');
          const { scan } = await import('./bible.js');
          const { live, copied } = R.underlining();
          const shown = [...(CSS.highlights.get('bible-ref') || [])];
          const onReference = (x) => {
            const t = x.toString();
            const m = scan(t);
            return m.length === 1 && m[0].start === 0 && m[0].end === t.length;
          };
          const same = (a, b) => a.startContainer === b.startContainer && a.startOffset === b.startOffset &&
            a.endContainer === b.endContainer && a.endOffset === b.endOffset;
          return { copied, same: shown.length === live.length &&
            shown.every((x) => x instanceof Range ? live.includes(x) : live.some((l) => same(l, x)) || onReference(x)),
            texts: shown.map((x) => x.toString()) };`);
        // A pause lets the debounced update run by itself now and then; otherwise it is asked for.
        const r = await compare();
        const where = `seed ${seed} (TEST_SEED=${seed} to repeat), steps ${log.join(', ')}; document ${r.html}`;
        assert.ok(shows.same, `what shows while typing is not where the references are (${shows.texts}): ${where}`);
        assert.deepEqual(r.inc, r.want, `matches differ: ${where}`);
        assert.deepEqual(r.ranges, r.wantRanges, `underlined ranges differ: ${where}`);
        assert.deepEqual(r.cited, r.counts, `cited counts differ: ${where}`);
      }
      assert.ok(await s.run('return window.__typedOnCopy') > 0, `no step typed with a copy showing (seed ${seed})`);
    } finally {
      await s.run("document.getElementById('editor').style.fontSize = '';");
    }
  });

  test('a long document underlines only around the view, and follows the scrolling', async () => {
    const r = await s.run(`
      const { editor } = await import('./main.js');
      const R = await import('./references.js');
      const el = document.getElementById('editor');
      const main = document.querySelector('main');
      editor.setHTML(Array.from({ length: 3000 }, (_, i) => '<p>Paragraph ' + i + ' cites John 3:' + (1 + i % 36) + '.</p>').join(''));
      R.refreshReferences(el);
      main.scrollTop = 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const first = CSS.highlights.get('bible-ref').size;
      const last = el.lastElementChild;
      last.scrollIntoView();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const texts = [...CSS.highlights.get('bible-ref')].map((x) => x.toString());
      // The paragraphs that show and hardly more: each one out of sight costs every key a repaint.
      const box = main.getBoundingClientRect();
      const showing = [...el.children].filter((p) => { const b = p.getBoundingClientRect(); return b.bottom > box.top && b.top < box.bottom; });
      const held = [...CSS.highlights.get('bible-ref')].map((x) => x.startContainer.parentNode);
      return { first, after: texts.length, hasLast: texts.includes('John 3:' + (1 + 2999 % 36)),
        all: R.referencesNow().matches.length, exact: held.length <= showing.length + 2 && showing.every((p) => held.includes(p)) };`);
    assert.equal(r.all, 3000);
    assert.ok(r.first > 5 && r.first < 400, `ranges at the top: ${r.first}`);
    assert.ok(r.after < 400 && r.hasLast && r.exact, JSON.stringify(r));
  });
});

// The list as drawn: each entry's label and count text.
const citedList = () => s.run(`return [...document.querySelectorAll('#cited-list .cited')].map((e) =>
  e.querySelector('.ref').textContent + (e.querySelector('.count').textContent ? ' ' + e.querySelector('.count').textContent : ''))`);

const caretAtEnd = () => s.run(`const el = document.getElementById('editor'); el.focus();
  const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); let last = null;
  for (let n = w.nextNode(); n; n = w.nextNode()) last = n;
  getSelection().collapse(last, last.length);`);

describe('the passages the document cites', () => {
  test('in Bible order with counts; follows typing, deleting and undoing, also while the panel is hidden', async () => {
    await s.run(`const { editor } = await import('./main.js'); const R = await import('./references.js');
      document.getElementById('bible-panel').removeAttribute('hidden');
      editor.setHTML(args[0]); R.refreshReferences(document.getElementById('editor'));`,
    '<p>Rom 8:28, John 3:16 and Gen 1:1</p><p>Psalm 23 and john 3:16-16</p>' +
      '<blockquote>Jesus wept. <cite>— John 11:35 (KJV)</cite></blockquote><p>Jude 5 is no reference</p>');
    const start = ['Genesis 1:1', 'Psalms 23:1-6', 'John 3:16 2 times', 'John 11:35', 'Romans 8:28'];
    assert.deepEqual(await citedList(), start);
    await h.focusWindow('Tessaline');
    await caretAtEnd();
    await h.xdotool('type', '--delay', '30', ' and Ex 20:3 with John 3:16');
    await h.keysLanded(s);
    await settlesTo(citedList, ['Genesis 1:1', 'Exodus 20:3', 'Psalms 23:1-6', 'John 3:16 3 times',
      'John 11:35', 'Romans 8:28'], 'the list after typing');
    await h.xdotool('key', '--delay', '20', ...Array(27).fill('BackSpace'));
    await h.keysLanded(s);
    await settlesTo(citedList, start, 'the list after deleting');
    // Hidden, the list is not drawn; shown again, it is whole.
    await s.run("document.getElementById('bible-panel').setAttribute('hidden', '')");
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    // The undo's update has run, the panel still hidden.
    await waitUntil(s, "return (await import('./references.js')).citedReferences().length === 6", { what: 'the undo counted' });
    await s.run("document.getElementById('bible-panel').removeAttribute('hidden');");
    await settlesTo(citedList, ['Genesis 1:1', 'Exodus 20:3', 'Psalms 23:1-6', 'John 3:16 3 times',
      'John 11:35', 'Romans 8:28'], 'the list shown again');
    await s.run("const { editor } = await import('./main.js'); editor.setHTML(''); (await import('./references.js')).refreshReferences(editor.el);");
    assert.deepEqual(await citedList(), []);
    assert.equal(await s.run("return getComputedStyle(document.getElementById('cited-list'), '::before').content"), '"No references yet."');
  });

  test('an entry takes the caret to the next occurrence after it, wrapping, scrolling only as needed', async () => {
    const filler = '<p>filler line</p>'.repeat(80);
    await s.run(`const { editor } = await import('./main.js'); const R = await import('./references.js');
      document.getElementById('bible-panel').removeAttribute('hidden');
      editor.setHTML(args[0]); R.refreshReferences(editor.el); editor.focus();
      getSelection().collapse(editor.el.firstChild.firstChild, 0);
      document.querySelector('main').scrollTop = 0;`,
    `<p>top: John 3:16 and Gen 1:1</p>${filler}<p>middle John 3:16</p>${filler}<p>end John 3:16</p>`);
    // Where the caret is: the paragraph's text and the offset; and the document's scroll position.
    const where = () => s.run(`const sel = getSelection(); return { text: sel.anchorNode.data, at: sel.anchorOffset,
      focus: document.activeElement.id, top: Math.round(document.querySelector('main').scrollTop) }`);
    const entry = "#cited-list .cited:nth-child(2)";
    assert.equal(await s.run(`return document.querySelector(args[0]).textContent`, entry), 'John 3:163 times');
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await s.click(entry);
      seen.push(await where());
    }
    assert.deepEqual(seen.map((w) => [w.text, w.at, w.focus]), [
      ['top: John 3:16 and Gen 1:1', 5, 'editor'], ['middle John 3:16', 7, 'editor'], ['end John 3:16', 4, 'editor'],
      ['top: John 3:16 and Gen 1:1', 5, 'editor']]);
    // The middle is brought just inside the bottom edge, not to the top; then back up to the start.
    const layout = await s.run(`const main = document.querySelector('main'); return { h: main.clientHeight, max: main.scrollHeight - main.clientHeight }`);
    assert.ok(seen[1].top > 0 && seen[1].top < layout.max / 2 - layout.h / 4, JSON.stringify({ seen, layout }));
    assert.ok(seen[3].top < 100, JSON.stringify(seen));
    // From the keyboard: Tab to the entry, Enter.
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('search-go').focus()");
    await h.xdotool('key', '--delay', '50', 'Tab', 'Tab');
    assert.equal(await s.run('return document.activeElement.dataset.label'), 'John 3:16');
    await h.xdotool('key', 'Return');
    assert.deepEqual((await where()).text, 'middle John 3:16');
  });

  test('the preview works on what the block-wise updates found', async () => {
    await s.run(`const { editor } = await import('./main.js'); const R = await import('./references.js');
      editor.setHTML('<p>line</p><p>line</p><p>line</p><p>first Gen 1:1 here</p>'); R.refreshReferences(editor.el);
      editor.focus(); getSelection().collapse(editor.el.lastChild.firstChild, 6);`);
    await h.focusWindow('Tessaline');
    // Typed before the reference: it moves right and a new one comes in front of it.
    await h.xdotool('type', '--delay', '30', 'Psalm 23 ');
    await h.keysLanded(s);
    await waitUntil(s, "const hl = CSS.highlights.get('bible-ref'); return hl && [...hl].map((r) => r.toString()).sort().join() === 'Gen 1:1,Psalm 23'",
      { what: 'both references underlined' });
    const spot = (text) => s.run(`const hl = [...CSS.highlights.get('bible-ref')].find((r) => r.toString() === args[0]);
      const b = hl.getBoundingClientRect(); return { x: b.left + 6, y: b.top + b.height / 2 };`, text);
    const tip = async (pos) => {
      await movePointer(s, pos.x, pos.y);
      return s.run("const t = document.getElementById('ref-tip'); return t.classList.contains('on') ? t.querySelector('.r').textContent : null");
    };
    assert.equal(await tip(await spot('Gen 1:1')), 'Genesis 1:1 KJV');
    assert.equal(await tip(await spot('Psalm 23')), 'Psalms 23 KJV');
    await s.pointerTo(500, 10);
  });
});
